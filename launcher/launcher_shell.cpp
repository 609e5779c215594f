/*
 * Passes the launcher's start requests on to the system and builds the paths below its folder.
 * What a start returns is dropped here, so callers can't tell whether it worked.
 */
#include "launcher/launcher_shell.h"

#include <chrono>
#include <thread>

#include "foundation/program_files.h"
#include "foundation/shell_helpers.h"
#include "platform/os/process.h"

namespace rec::launcher {

namespace {
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMAXIMIZED = 3;
}  // namespace

void TSystemLauncherShell::StartProgram(const std::string& Path) {
    // A path always holds a '/', so it is never looked up in PATH.
    ExecuteFileW(Path, "", "", SW_SHOWNORMAL);
}

void TSystemLauncherShell::OpenDocument(const std::string& Path) { os::OpenWithDesktop(Path); }

void TSystemLauncherShell::OpenPage(const std::string& Address) {
    ExecuteFileW(Address, "", "", SW_SHOWMAXIMIZED);
}

void TSystemLauncherShell::Pause(int Milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

ILauncherShell& SystemLauncherShell() {
    static TSystemLauncherShell shell;
    return shell;
}

std::string LauncherFolder() {
    // The loop stops at one character, so the root folder stays "/".
    std::string dir = ProgramDir();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// A result doesn't prove that the file exists: with nothing found, "/opt/k" and "Docs\a.txt" still
// give "/opt/k/Docs/a.txt".
std::string BelowFolder(const std::string& Folder, const std::string& Relative) {
    const std::string found = FindFileNoCase(Folder + "/", Relative);
    if (!found.empty()) return found;
    std::string path = Folder + "/";
    for (char c : Relative) path += c == '\\' ? '/' : c;
    return path;
}

}  // namespace rec::launcher
