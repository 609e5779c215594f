// System tests, shell icons and type names, special folders, starting programs
// and documents, command lines and their variables, and two texts for the
// start-up log.
//
// Programs start without a shell: a command line is split into an argument
// vector (double quotes group, as on the Windows command line) and handed to
// posix_spawn; documents and web addresses go to xdg-open as one argument.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rec {

// This host is a Linux desktop: of the system tests only the NT-family one holds
// (the engine takes the NT paths: cluster trials, FAT32 high words). Major
// version 6 is not claimed, since nothing here depends on it.
bool IsWin9xFat32();
bool IsWinNT();
bool IsWinMajor6();

// The shell's "system image list": a small fixed table of freedesktop icon
// names, one per kind of item, that the UI turns into pictures.
struct TSystemImageList {
    int IconSize = 16;
    std::vector<std::string> IconNames;
};
const TSystemImageList* GetSystemImageList(bool Large);
// Index into that table for a file of this name and attributes (by extension,
// folders by the directory attribute); the disk is not touched.
int GetSystemIconIndex(std::string_view Name, uint32_t Attributes, bool Small);
// "File Folder" for the directory attribute, "<EXT> File" for a name with an
// extension, "File" otherwise (at most 80 characters); False for an empty name.
bool GetFileTypeName(std::string_view Name, uint32_t Attributes, std::string& TypeName);

inline constexpr int CSIDL_PERSONAL = 5;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 16;
inline constexpr int CSIDL_APPDATA = 26;
// Documents, desktop (XDG user folders) and the configuration folder, without a
// trailing '/'; "" for other ids. Owner is not used.
std::string GetSpecialFolderPath(const void* Owner, int FolderId);

// Opens FileName as the shell's default verb would: an executable file (or a
// program name found in PATH) runs with Params split into arguments, in
// DefaultDir when given; a web address, document or folder goes to xdg-open.
// Returns a value above 32 on success, else 2 (not found), 5 (access denied) or
// 31 (nothing to open it with). ShowCmd has no meaning here.
int ExecuteFileW(const std::string& FileName, const std::string& Params, const std::string& DefaultDir,
                 int ShowCmd);
// Splits CommandLine, then replaces the command-line variables inside each
// argument (so a value can never add arguments), and starts it. With Wait,
// waits for the end and gives the exit code. True when it was started; errno
// tells why not. ShowCmd has no meaning here.
bool RunProcess(const std::string& CommandLine, int ShowCmd, bool Wait, int* ExitCode = nullptr,
                int* ProcessId = nullptr);
// The argument vector of a command line, split by the Windows command-line
// rules: blanks separate, double quotes group, 2n backslashes before a quote
// give n and a grouping quote, 2n+1 give n and a literal quote; "" inside a
// group is a literal quote. The program (first word) only groups.
std::vector<std::string> SplitCommandLine(std::string_view CommandLine);
// The text before the first blank outside double quotes; "" when the text
// starts with such a blank or has none.
std::string GetCmdLineProgram(std::string_view CommandLine);
// The text after the first blank outside double quotes; "" when there is none.
std::string GetCmdLineParams(std::string_view CommandLine);

// The current language's abbreviation for "%langcode%"; the translation
// registers it, an empty function leaves "%langcode%" alone.
void SetLangAbbrevHook(std::function<std::string()> Hook);
// Replaces, case-sensitively and everywhere, "%langcode%", "%appdrive%" (the
// mount point holding the program, no trailing '/'), "%apppath%" (the
// program's folder), "%homedir%" (documents) and "%desktopdir%" (desktop).
std::string ReplaceCmdLineVariables(std::string_view Text);
// Replaces every %NAME% by the environment variable NAME ("" when unset).
std::string ExpandEnvVariables(std::string_view Text);

// No window list exists here: always "Error enumerating windows.".
std::string GetVisibleWindowList();
// " %-20.20s" per running process, a line end after every fourth.
std::string GetProcessList();

}  // namespace rec
