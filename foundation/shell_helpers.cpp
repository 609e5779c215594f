/*
 * Gives the program its shell services on top of the os layer: icons and type names, special
 * folders, command lines and starting programs. ExecuteFileW picks between the desktop and a new
 * process and reports in the manner of ShellExecute, where values above 32 mean success.
 * RunProcess splits a command line first and fills in the %...% variables afterwards, argument by
 * argument. The language code for those variables comes from a hook that has to be set beforehand.
 */
#include "foundation/shell_helpers.h"

#include <array>
#include <cerrno>
#include <unistd.h>

#include "foundation/ascii_text.h"
#include "foundation/byte_helpers.h"
#include "foundation/debug_box.h"
#include "foundation/path_helpers.h"
#include "foundation/program_files.h"
#include "foundation/utf_text.h"
#include "platform/os/environment.h"
#include "platform/os/file_system.h"
#include "platform/os/process.h"

namespace rec {

namespace {

// Icon kinds of the system image list, in table order.
enum TIconKind : int { ikFile, ikFolder, ikText, ikImage, ikAudio, ikVideo, ikArchive, ikDocument, ikProgram, ikMail };

// The order must match TIconKind, since GetSystemIconIndex returns the enum value as the index
// into these names.
const std::array<const char*, 10> kIconNames = {
    "unknown",         "folder",          "text-x-generic",    "image-x-generic",          "audio-x-generic",
    "video-x-generic", "package-x-generic", "x-office-document", "application-x-executable", "internet-mail"};

// Ext is upper case and without a dot, the form UpperExtension produces; any other spelling would
// not match.
struct TExtIcon {
    std::string_view Ext;
    TIconKind Kind;
};
constexpr TExtIcon kExtIcons[] = {
    {"TXT", ikText},      {"LOG", ikText},      {"INI", ikText},      {"CSV", ikText},      {"XML", ikText},
    {"HTM", ikText},      {"HTML", ikText},     {"JPG", ikImage},     {"JPEG", ikImage},    {"PNG", ikImage},
    {"GIF", ikImage},     {"BMP", ikImage},     {"TIF", ikImage},     {"TIFF", ikImage},    {"MP3", ikAudio},
    {"WAV", ikAudio},     {"WMA", ikAudio},     {"OGG", ikAudio},     {"AVI", ikVideo},     {"MPG", ikVideo},
    {"MPEG", ikVideo},    {"MP4", ikVideo},     {"MOV", ikVideo},     {"WMV", ikVideo},     {"ZIP", ikArchive},
    {"RAR", ikArchive},   {"7Z", ikArchive},    {"GZ", ikArchive},    {"CAB", ikArchive},   {"DOC", ikDocument},
    {"DOCX", ikDocument}, {"XLS", ikDocument},  {"XLSX", ikDocument}, {"PPT", ikDocument},  {"PPTX", ikDocument},
    {"PDF", ikDocument},  {"RTF", ikDocument},  {"ODT", ikDocument},  {"EXE", ikProgram},   {"COM", ikProgram},
    {"BAT", ikProgram},   {"DLL", ikProgram},   {"DBX", ikMail},      {"PST", ikMail},      {"MBX", ikMail},
    {"EML", ikMail},
};

// The extension without its dot, ASCII letters upper-cased.
std::string UpperExtension(std::string_view Name) {
    std::string ext = ExtractFileExtW(Name);
    // "photo.tar.gz" gives "GZ"; a name ending in a dot gives an empty text, as does one without
    // an extension.
    if (!ext.empty()) ext.erase(0, 1);
    return UpperAscii(ext);
}

std::string WithoutTrailingSlash(std::string Path) {
    while (!Path.empty() && IsPathDelimiter(Path.back())) Path.pop_back();
    // "/opt/app/" becomes "/opt/app" and "/" becomes empty, so a variable followed by "/x" does
    // not yield a double slash.
    return Path;
}

std::function<std::string()>& LangAbbrevHook() {
    // Empty until SetLangAbbrevHook is called, so callers must test it before use. Being local, it
    // is constructed on first use, whatever the order in which other statics start.
    static std::function<std::string()> hook;
    return hook;
}

// A scheme ("http:", "file:", "mailto:") of two or more characters begins Text.
bool IsWebAddress(std::string_view Text) {
    size_t i = 0;
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    while (i < Text.size() && (alpha(Text[i]) || (i > 0 && ((Text[i] >= '0' && Text[i] <= '9') || Text[i] == '+' ||
                                                             Text[i] == '-' || Text[i] == '.'))))
        ++i;
    // Two characters are required so that a drive such as "C:" is not taken for a scheme.
    return i >= 2 && i < Text.size() && Text[i] == ':';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Appends the arguments after the program, by the Windows rules, to Args.
void SplitArguments(std::string_view Text, size_t Pos, std::vector<std::string>& Args) {
    // Each round reads one argument. A quote only switches quoting, so it may open in the middle
    // of an argument, and one left open runs to the end of the text.
    for (;;) {
        while (Pos < Text.size() && IsBlank(Text[Pos])) ++Pos;
        if (Pos >= Text.size()) return;
        std::string arg;
        bool quoted = false;
        while (Pos < Text.size() && (quoted || !IsBlank(Text[Pos]))) {
            if (Text[Pos] == '\\') {
                size_t n = 0;
                while (Pos < Text.size() && Text[Pos] == '\\') ++n, ++Pos;
                if (Pos < Text.size() && Text[Pos] == '"') {
                    // Before a quote each pair of backslashes stands for one, and an odd one makes
                    // the quote literal: three backslashes and a quote give one backslash and a
                    // quote. After an even number the quote is left for the next round, where it
                    // switches quoting.
                    arg.append(n / 2, '\\');
                    if (n % 2) {
                        arg += '"';
                        ++Pos;
                    }
                } else {
                    // Away from a quote backslashes are plain characters, so C:\dir\x passes
                    // unchanged.
                    arg.append(n, '\\');
                }
            } else if (Text[Pos] == '"') {
                // Within quotes a doubled quote is one literal quote, and quoting goes on.
                if (quoted && Pos + 1 < Text.size() && Text[Pos + 1] == '"') {
                    arg += '"';
                    Pos += 2;
                } else {
                    quoted = !quoted;
                    ++Pos;
                }
            } else {
                arg += Text[Pos++];
            }
        }
        // Stored even when empty, so "" passes an empty argument.
        Args.push_back(std::move(arg));
    }
}

// Offset of the first blank outside double quotes, npos when none.
size_t FirstOuterBlank(std::string_view CommandLine) {
    // The quotes are not removed: for "a b" c, with its quotes, the offset is 5, and the program
    // part keeps them.
    bool quoted = false;
    for (size_t i = 0; i < CommandLine.size(); ++i) {
        if (CommandLine[i] == '"') quoted = !quoted;
        if (CommandLine[i] == ' ' && !quoted) return i;
    }
    return std::string_view::npos;
}

// The results are ShellExecute's codes: 2 for file not found, 5 for access denied and 31, no
// associated program, for the rest. They stay at or below 32, the range of failures.
int ShellErrorFromErrno(int Error) {
    switch (Error) {
        case ENOENT:
        case ENOTDIR: return 2;
        case EACCES:
        case EPERM: return 5;
        default: return 31;
    }
}

}  // namespace

bool IsWin9xFat32() { return false; }
bool IsWinNT() { return true; }
bool IsWinMajor6() { return false; }

const TSystemImageList* GetSystemImageList(bool Large) {
    static const auto make = [](int size) {
        TSystemImageList list;
        list.IconSize = size;
        for (const char* name : kIconNames) list.IconNames.emplace_back(name);
        return list;
    };
    // Built on first use and kept until the program ends, so callers must not free the pointer.
    // Both sizes hold the same names in the same order, so one index fits either.
    static const TSystemImageList small = make(16);
    static const TSystemImageList large = make(32);
    return Large ? &large : &small;
}

int GetSystemIconIndex(std::string_view Name, uint32_t Attributes, bool /*Small*/) {
    // Tested before the extension, so a folder named "a.zip" still gets the folder icon.
    if (Attributes & FILE_ATTRIBUTE_DIRECTORY) return ikFolder;
    const std::string ext = UpperExtension(Name);
    for (const auto& e : kExtIcons)
        if (e.Ext == ext) return e.Kind;
    return ikFile;
}

bool GetFileTypeName(std::string_view Name, uint32_t Attributes, std::string& TypeName) {
    TypeName.clear();
    if (Name.empty()) return false;
    if (Attributes & FILE_ATTRIBUTE_DIRECTORY) {
        TypeName = "File Folder";
        return true;
    }
    const std::string ext = UpperExtension(Name);
    // "a.txt" gives "TXT File".
    TypeName = ext.empty() ? std::string("File") : ext + " File";
    // Limited because the extension comes from the file name and may be long.
    TypeName.resize(Utf8CutLength(TypeName, 80));
    return true;
}

std::string GetSpecialFolderPath(const void* /*Owner*/, int FolderId) {
    switch (FolderId) {
        case CSIDL_PERSONAL: return os::UserFolder(os::TUserFolder::Documents);
        case CSIDL_DESKTOPDIRECTORY: return os::UserFolder(os::TUserFolder::Desktop);
        case CSIDL_APPDATA: return os::ConfigFolder();
        // An unknown id gives an empty path, not an error.
        default: return {};
    }
}

int ExecuteFileW(const std::string& FileName, const std::string& Params, const std::string& DefaultDir,
                 int ShowCmd) {
    DebugLogF(1, "helpers.ExecuteFileW: filename=%s, params=%s, defaultdir=%s, showcmd=%d", FileName, Params,
              DefaultDir, ShowCmd);
    std::string file = FileName;
    // Takes off one enclosing pair of quotes; the size test keeps a single quote from being
    // counted as both ends.
    if (file.size() >= 2 && file.front() == '"' && file.back() == '"') file = file.substr(1, file.size() - 2);
    // The smallest value that means success.
    int result = 33;
    bool started = false;
    if (file.empty()) {
        // Nothing was called that could set errno, so it is set here for the translation at the
        // end.
        errno = ENOENT;
    } else if (IsWebAddress(file)) {
        started = os::OpenWithDesktop(file);
    } else {
        const bool bare = file.find('/') == std::string::npos;
        const auto kind = os::EntryKind(file);
        // The test for a plain file matters because access() also grants X_OK on a folder that may
        // be entered. A name without '/' goes to SpawnProcess without a look at the disk.
        if (bare || (kind == os::TEntryKind::File && ::access(file.c_str(), X_OK) == 0)) {
            std::vector<std::string> argv{file};
            SplitArguments(Params, 0, argv);
            started = os::SpawnProcess(argv, false, nullptr, nullptr, DefaultDir);
        } else if (kind != os::TEntryKind::None) {
            // Documents and folders go to the desktop, which receives neither Params nor
            // DefaultDir.
            started = os::OpenWithDesktop(file);
        } else {
            errno = ENOENT;
        }
    }
    // errno is read before the logging below can change it.
    if (!started) result = ShellErrorFromErrno(errno);
    if (result <= 32) DebugLogF(1, "helpers.ExecuteFile: ERROR! result=%d", result);
    return result;
}

bool RunProcess(const std::string& CommandLine, int /*ShowCmd*/, bool Wait, int* ExitCode, int* ProcessId) {
    std::vector<std::string> argv = SplitCommandLine(CommandLine);
    // Done after splitting, so a folder name with blanks stays within one argument and quotes in a
    // value are not parsed.
    for (auto& arg : argv) arg = ReplaceCmdLineVariables(arg);
    return os::SpawnProcess(argv, Wait, ExitCode, ProcessId);
}

std::vector<std::string> SplitCommandLine(std::string_view CommandLine) {
    std::vector<std::string> args;
    size_t pos = 0;
    while (pos < CommandLine.size() && IsBlank(CommandLine[pos])) ++pos;
    // A blank command line gives an empty list.
    if (pos >= CommandLine.size()) return args;
    std::string program;
    bool quoted = false;
    // The program name has simpler rules than the arguments: a quote only switches quoting and a
    // backslash is literal, so a quoted folder may end in a backslash.
    for (; pos < CommandLine.size() && (quoted || !IsBlank(CommandLine[pos])); ++pos) {
        if (CommandLine[pos] == '"')
            quoted = !quoted;
        else
            program += CommandLine[pos];
    }
    args.push_back(std::move(program));
    // Goes on from the blank that ended the program name.
    SplitArguments(CommandLine, pos, args);
    return args;
}

std::string GetCmdLineProgram(std::string_view CommandLine) {
    const size_t blank = FirstOuterBlank(CommandLine);
    return blank == std::string_view::npos ? std::string() : std::string(CommandLine.substr(0, blank));
}

std::string GetCmdLineParams(std::string_view CommandLine) {
    const size_t blank = FirstOuterBlank(CommandLine);
    // Only the one separating blank is dropped; further blanks stay in the parameters.
    return blank == std::string_view::npos ? std::string() : std::string(CommandLine.substr(blank + 1));
}

void SetLangAbbrevHook(std::function<std::string()> Hook) { LangAbbrevHook() = std::move(Hook); }

std::string ReplaceCmdLineVariables(std::string_view Text) {
    std::string result(Text);
    try {
        // Without a hook "%langcode%" stays in the text.
        if (LangAbbrevHook()) ReplaceAll(result, "%langcode%", LangAbbrevHook()());
        const std::string& folder = ProgramDir();
        ReplaceAll(result, "%appdrive%", WithoutTrailingSlash(os::MountRoot(folder)));
        ReplaceAll(result, "%apppath%", WithoutTrailingSlash(folder));
        ReplaceAll(result, "%homedir%", WithoutTrailingSlash(GetSpecialFolderPath(nullptr, CSIDL_PERSONAL)));
        ReplaceAll(result, "%desktopdir%",
                   WithoutTrailingSlash(GetSpecialFolderPath(nullptr, CSIDL_DESKTOPDIRECTORY)));
    } catch (const std::exception& e) {
        // The exception stops here, and the caller gets the text with the replacements made so
        // far.
        DebugLogTime(ExceptionText("ReplaceCmdLineVariables: ", e), 1);
    }
    return result;
}

std::string ExpandEnvVariables(std::string_view Text) {
    std::string result(Text);
    size_t pos = 0;
    for (;;) {
        // The search runs over Text, which does not change, while the values go into result, so
        // their lengths cannot upset the positions.
        const size_t p1 = Text.find('%', pos);
        if (p1 == std::string_view::npos) break;
        const size_t p2 = Text.find('%', p1 + 1);
        if (p2 == std::string_view::npos) break;
        const std::string name(Text.substr(p1 + 1, p2 - p1 - 1));
        // A variable that is not set is replaced by nothing.
        ReplaceAll(result, "%" + name + "%", os::GetEnvironmentVariable(name).value_or(""));
        // Continuing behind the closing sign keeps the pairs apart: in "%A%b%C%" the names are A
        // and C, not b. A single '%' left over stays as it is.
        pos = p2 + 1;
    }
    return result;
}

std::string GetVisibleWindowList() { return "Error enumerating windows."; }

std::string GetProcessList() {
    std::vector<os::TProcessEntry> list;
    // Failures come back as the text itself, so the caller can show the result either way.
    if (!os::ListProcesses(list)) return "Error retrieving processes snapshot.";
    if (list.empty()) return "Error retrieving first process.";
    std::string text;
    for (size_t i = 0; i < list.size(); ++i) {
        // Names are padded or cut to 20 characters, which with the leading blank makes columns of
        // 21, four to a line.
        text += Format(" %-20.20s", list[i].Name);
        if (i % 4 == 3) text += '\n';
    }
    return text;
}

}  // namespace rec
