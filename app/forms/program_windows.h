// The program's windows made and wired together as recovery runs them: the
// main window with its drive, find, options, information, about, language
// and exit dialogs and the start dialogs. The start-up makes one; tests of the
// program as a person uses it make one over the same engine.
#pragma once

#include <memory>

namespace rec {

class TAboutDialog;
class TDriveDlg;
class TDriveInfoDialog;
class TFindDialog;
class TFormExitApp;
class TLanguageDialog;
class TMainForm;
class TOptionsDialog;
class TStartDialogs;

class TProgramWindows {
public:
    TProgramWindows();
    ~TProgramWindows();
    TProgramWindows(const TProgramWindows&) = delete;
    TProgramWindows& operator=(const TProgramWindows&) = delete;

    std::unique_ptr<TMainForm> MainForm;
    std::unique_ptr<TAboutDialog> About;
    std::unique_ptr<TLanguageDialog> Language;
    std::unique_ptr<TFormExitApp> ExitDialog;
    std::unique_ptr<TDriveDlg> DriveDialog;
    std::unique_ptr<TDriveInfoDialog> DriveInfo;
    std::unique_ptr<TFindDialog> FindDialog;
    std::unique_ptr<TOptionsDialog> OptionsDialog;
    std::unique_ptr<TStartDialogs> StartDialogs;
};

}  // namespace rec
