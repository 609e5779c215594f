// Files of opened attachments: the run's private temporary folder, safe file
// names for names read from a message, and the hand-over to the desktop.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace rec::mail {

// The run's private folder (platform/os/temp_folder.h), made on first
// use; "" when it cannot be made.
std::string PrivateTempFolder();

// A name from outside as one file-name component: the part after the last "/"
// or "\" (and after a drive "X:"), without NUL bytes, at most 255 bytes; "" when
// nothing usable is left (empty, "." or "..").
std::string CleanFileName(std::string_view name);

// Writes data as a new file of the private folder named by CleanFileName(name),
// replacing an earlier file of that name there (O_EXCL|O_NOFOLLOW, mode 0600).
// Returns the full path, or "" on failure.
std::string WritePrivateTempFile(std::string_view name, std::string_view data);

// Hands the path to the desktop as one argument (xdg-open, no shell).
// Returns false when the program could not be started.
bool ShellOpen(const std::string& path);

// Replaces the start for tests; an empty handler restores xdg-open.
void SetShellOpenHandler(std::function<bool(const std::string&)> handler);

}  // namespace rec::mail
