// What the launcher starts: installers beside it, its manual and two web pages.
// Everything goes out as an argument vector (posix_spawn for a program, the
// desktop's opener for a document, folder or page); no shell ever reads a path.
#pragma once

#include <string>

namespace rec::launcher {

// The partner's home page and the online-backup sign-up page.
inline constexpr const char* kHomePage = "https://www.korvex.example/";
inline constexpr const char* kOnlineBackupPage = "https://backup.korvex.example/my/box/KX-tech-ob.html";

class ILauncherShell {
public:
    virtual ~ILauncherShell() = default;
    // An installer: run when it is an executable file, else handed to the
    // desktop's opener (as the shell's "open" verb does).
    virtual void StartProgram(const std::string& Path) = 0;
    // A document or folder, always handed to the desktop's opener (never run,
    // even when a file system marks every file executable).
    virtual void OpenDocument(const std::string& Path) = 0;
    virtual void OpenPage(const std::string& Address) = 0;
    virtual void Pause(int Milliseconds) = 0;
};

// The real starts; the results are not reported to the user.
class TSystemLauncherShell : public ILauncherShell {
public:
    void StartProgram(const std::string& Path) override;
    void OpenDocument(const std::string& Path) override;
    void OpenPage(const std::string& Address) override;
    void Pause(int Milliseconds) override;
};

ILauncherShell& SystemLauncherShell();

// The launcher's own folder (the program file's folder, without a trailing '/').
std::string LauncherFolder();
// Path below Folder ('\' or '/' between parts), matched whatever the letter
// case when the exact name is missing; the exact path when nothing matches.
std::string BelowFolder(const std::string& Folder, const std::string& Relative);

}  // namespace rec::launcher
