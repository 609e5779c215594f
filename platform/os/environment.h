// The user's environment: variables, home and special folders (XDG), and the
// program's own path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rec::os {

std::optional<std::string> GetEnvironmentVariable(const std::string& Name);

// $HOME, or the home folder of the user's account entry; "" when neither is known.
std::string HomeFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config. No trailing '/'.
std::string ConfigFolder();

enum class TUserFolder { Documents, Desktop };
// XDG_DOCUMENTS_DIR / XDG_DESKTOP_DIR from the config folder's "user-dirs.dirs",
// else ~/Documents / ~/Desktop. No trailing '/'. The folder need not exist.
std::string UserFolder(TUserFolder Folder);
// The value of Key (e.g. "XDG_DOCUMENTS_DIR") in the text of a user-dirs.dirs
// file: a double-quoted path that is absolute or starts with "$HOME/"; "" when
// the key is missing or its value is not of that form.
std::string ParseUserDirsEntry(std::string_view FileText, std::string_view Key, const std::string& Home);

// The running program's file (/proc/self/exe) and its folder without a
// trailing '/'; "" when the link cannot be read.
std::string ProgramPath();
std::string ProgramFolder();

// True when a window can be shown: the Qt platform chosen by QT_QPA_PLATFORM
// needs no display server (offscreen, vnc, ...), or DISPLAY or
// WAYLAND_DISPLAY names one.
bool HasDisplay();

}  // namespace rec::os
