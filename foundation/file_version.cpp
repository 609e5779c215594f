/*
 * Reads a program file's version into TFileVersion and opens help pages in a browser. OpenHelp
 * turns a page name into a file URL with HelpPageUrl and passes it to OpenWithBrowser, which puts
 * it into the command pattern from OEMIni and starts the result.
 */
#include "foundation/file_version.h"

#include "foundation/debug_box.h"
#include "foundation/message_box.h"
#include "foundation/oem_main.h"
#include "foundation/program_files.h"
#include "foundation/shell_helpers.h"
#include "platform/os/file_version.h"

namespace rec {

TFileVersion* FileVersion = nullptr;

bool TFileVersion::ReadFromFile(const std::string& FileName) {
    os::FileVersionInfo v;
    if (!os::ReadFileVersionInfo(FileName, v)) {
        *this = TFileVersion();
        return false;
    }
    Major = v.Major;
    Minor = v.Minor;
    Release = v.Release;
    Build = v.Build;
    VersionText = Format("%d.%d.%d.%d", Major, Minor, Release, Build);
    return true;
}

std::string HelpPageUrl(const std::string& Page) {
    std::string page = Page;
    std::string anchor;
    // The anchor is split off before escaping, since '#' would otherwise become %23 and be read as
    // part of the file name.
    if (const size_t hash = page.find('#'); hash != std::string::npos) {
        anchor = page.substr(hash);
        page.resize(hash);
    }
    for (char& c : page)
        if (c == '\\') c = '/';
    const std::string path = ProgramDir() + "help/" + page;
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    // Bytes are taken as unsigned so that c >> 4 stays within 0..15 for UTF-8 bytes too. A blank
    // (0x20) becomes "%20".
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url + anchor;
}

int OpenWithBrowser(const std::string& Address, std::string_view Origin) {
    const std::string pattern = OEMIni ? OEMIni->browsercmd : std::string();
    // The branding file's pattern must have a place for the address; one that
    // does not fit it is used as it stands.
    const std::string command = FormatUntrusted(pattern, pattern, Address);
    DebugLogTimeF(2, "%s: executing %s", Origin, command);
    const int result = ExecuteFileW(GetCmdLineProgram(command), GetCmdLineParams(command), "", 3 /* maximised */);
    if (result <= 32) {
        // The command is passed as an argument, not as the pattern, because an escaped address
        // contains '%' signs that Format would take for conversions.
        ShowErrorDialog(Format("Cannot launch: %s", command));
        DebugLogTimeF(2, "Error %d executing %s", result, command);
    }
    return result;
}

void OpenHelp(const std::string& Page) { OpenWithBrowser(HelpPageUrl(Page), "Help.OpenHelp"); }

}  // namespace rec
