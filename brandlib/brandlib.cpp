// The edition library that recovery loads at start-up: one edition object with
// its start-up and update hooks, configured only through the host's settings.
#include <cerrno>
#include <cstring>
#include <dlfcn.h>

#include "brandlib/oem_lib.h"
#include "foundation/ascii_text.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/shell_helpers.h"
#include "platform/os/file_version.h"
#include "platform/os/library_loader.h"

namespace rec {

namespace {

TOEMIniabstract* gIni = nullptr;
TOemLib gLib;

// The error dialog goes through the host's application object (the program
// always hands one over: its own message boxes). A settings object without one
// still gets the line into the host's log, and the library's own message box.
void ErrorDialog(const std::string& Text) {
    TOEMApplication* app = gIni ? gIni->GetApplication() : nullptr;
    if (app) {
        app->MessageBox(Text, "Error", MB_OK | MB_ICONERROR);
        return;
    }
    if (TDebugBox* log = gIni ? gIni->GetDebugBox() : nullptr) log->Add(Text);
    ShowErrorDialog(Text);
}

// One argument written back so that the command-line splitter reads it unchanged.
std::string QuoteArgument(const std::string& a) {
    if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
    std::string r = "\"";
    size_t slashes = 0;
    for (char c : a) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') r.append(slashes * 2 + 1, '\\');
        else r.append(slashes, '\\');
        slashes = 0;
        r += c;
    }
    r.append(slashes * 2, '\\');
    return r + "\"";
}

// The folder this library was loaded from, with a trailing '/'.
std::string LibraryFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) == 0 || !info.dli_fname) return "./";
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

}  // namespace

TOEMIniabstract* OemIni() { return gIni; }

int TOemLib::Init() {
#ifdef EDITION_TEST_INIT_FAILS
    return -1;
#endif
    try {
        if (gIni) FTranslation = gIni->GetTranslation();
    } catch (...) {
    }
    return 0;
}

int TOemLib::RunAfterLanguageIsSet() { return 0; }

int TOemLib::RunUpdate() {
    if (!gIni) return 0;
    const std::string url = gIni->ReadString("libspecific", "updateurl", "");
    const bool hidden = gIni->ReadBool("libspecific", "runUpdateURLAsHiddenProcess", false);
    // A web address is what starts with its scheme; "HTTP" elsewhere in a
    // command (a folder, a parameter) does not make it one.
    const bool isWebAddress = StartsText("http://", url) || StartsText("https://", url);

    if (hidden) {
        // Split first, then fill the variables into each argument.
        if (RunProcess(url, 0, true)) return 33;
        const int err = errno;
        ErrorDialog(Format("TOemLib.RunUpdate: error in runprocess: %d, %s", err, std::strerror(err)));
        return 0;
    }

    std::string program = url;
    std::string params;
    if (!isWebAddress) {
        const std::vector<std::string> args = SplitCommandLine(url);
        program = args.empty() ? std::string() : ReplaceCmdLineVariables(args[0]);
        for (size_t i = 1; i < args.size(); ++i) {
            if (i > 1) params += ' ';
            params += QuoteArgument(ReplaceCmdLineVariables(args[i]));
        }
    }
    const int result = ExecuteFileW(program, params, "", 3 /* maximised */);
    if (result <= 32) {
        ErrorDialog(Format("TOemLib.RunUpdate: Error launching %s param=%s", program, params));
        return 0;
    }
    return result;
}

}  // namespace rec

extern "C" {

__attribute__((visibility("default"))) rec::TOEMIniabstract* SetOemIniClass(rec::TOEMIniabstract* Ini) {
    rec::gIni = Ini;
    return Ini;
}

#ifndef EDITION_TEST_NO_VERSION_EXPORT
__attribute__((visibility("default"))) bool GetOemLibVersion(std::string& Version) {
    Version.clear();
    const std::string name = rec::gIni ? rec::gIni->ReadString("main", "oemlibname", "brandlib.dll") : "brandlib.dll";
    rec::os::FileVersionInfo v;
    if (!rec::os::ReadFileVersionInfo(rec::os::SharedLibraryFileName(rec::LibraryFolder() + name), v)) return false;
    Version = rec::Format("%d.%d.%d.%d", v.Major, v.Minor, v.Release, v.Build);
    return true;
}
#endif

#ifndef EDITION_TEST_NO_GETLIB_EXPORT
__attribute__((visibility("default"))) rec::TOEMLibAbstract* GetOemLib() {
#ifdef EDITION_TEST_NULL_LIB
    return nullptr;
#else
    return &rec::gLib;
#endif
}
#endif
}
