// CKXInstallDlg: the launcher proper. A shaped window with four large bitmap
// buttons (anti-virus installer, the recovery program's installer, the
// online-backup sign-up page, the user manual), three small caption buttons
// (home page, minimise to the tray, close) and two texts that explain the
// button under the pointer.
#pragma once

#include <QDialog>
#include <QImage>
#include <memory>
#include <string>

#include "launcher/launcher_shell.h"
#include "launcher/tray_icon.h"

class QFrame;

namespace rec::launcher {

class CMyButton;
class CxStatic;

class CKXInstallDlg : public QDialog {
public:
    explicit CKXInstallDlg(ILauncherShell& Shell = SystemLauncherShell(),
                           std::unique_ptr<ITrayIcon> Tray = std::make_unique<TQtTrayIcon>());
    ~CKXInstallDlg() override;

    void OnAntiVirusClicked();
    void OnDataRecoveryClicked();
    void OnOnlineBackupClicked();
    void OnUserManualClicked();
    void OnHomePageClicked();
    void OnMinimizeClicked();
    void OnCloseClicked();
    void OnTrayNotify();

    // The launcher's folder: installers are looked up below it.
    std::string LauncherDir;

    CMyButton* AntiVirusBtn;
    CMyButton* DataRecoveryBtn;
    CMyButton* OnlineBackupBtn;
    CMyButton* UserManualBtn;
    CMyButton* HomePageBtn;
    CMyButton* MinimizeBtn;
    CMyButton* CloseBtn;
    QFrame* TextFrame;
    CxStatic* TitleText;
    CxStatic* DescriptionText;

    ITrayIcon& Tray() { return *FTray; }
    // Whether the balloon was shown in this process (it is shown only once).
    static bool BalloonWasShown();

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    void HoverTexts(CMyButton& Button, bool Entered);
    void ShowIdleTexts();

    ILauncherShell& FShell;
    std::unique_ptr<ITrayIcon> FTray;
    QImage FBackground;
};

// Runs Dialog modally until one of its buttons ends it and gives the result
// (QDialog::Rejected for its close button). Sitting hidden in the tray does not
// end the run.
int RunLauncherDialog(CKXInstallDlg& Dialog);

}  // namespace rec::launcher
