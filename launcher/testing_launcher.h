// Tests only: the launcher's bitmaps from the build tree, and a recording shell
// and tray in place of the real ones.
#pragma once

#include <string>
#include <vector>

#include "foundation/program_files.h"
#include "launcher/launcher_shell.h"
#include "launcher/tray_icon.h"
#include "platform/ui/test_application.h"

namespace rec::launcher::testing {

// The application, with the program's folder pointed at the built bitmaps.
inline QApplication& LauncherTestApp() {
    SetProgramDir(RECOVERY_PROGRAM_DIR "/");
    return ui::TestApplication();
}

struct TRecordingShell : ILauncherShell {
    std::vector<std::string> Calls;  // "program PATH", "document PATH", "page ADDRESS", "pause MS"
    void StartProgram(const std::string& Path) override { Calls.push_back("program " + Path); }
    void OpenDocument(const std::string& Path) override { Calls.push_back("document " + Path); }
    void OpenPage(const std::string& Address) override { Calls.push_back("page " + Address); }
    void Pause(int Milliseconds) override { Calls.push_back("pause " + std::to_string(Milliseconds)); }
};

struct TRecordingTray : ITrayIcon {
    bool HasArea = true;
    bool IsShown = false;
    std::string Tip;
    std::vector<std::string> Balloons;  // "TITLE/TEXT/TIMEOUT"
    bool Available() const override { return HasArea; }
    void Add(const QIcon&, const QString& T) override {
        IsShown = true;
        Tip = T.toStdString();
    }
    void Remove() override { IsShown = false; }
    bool Shown() const override { return IsShown; }
    void ShowBalloon(const QString& Title, const QString& Text, int TimeoutMs) override {
        Balloons.push_back(Title.toStdString() + "/" + Text.toStdString() + "/" + std::to_string(TimeoutMs));
    }
};

}  // namespace rec::launcher::testing
