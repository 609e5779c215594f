/*
 * Checks the launcher dialog against a recording shell and a recording tray, so a click leaves a
 * line of text or a changed flag instead of starting a program. Hovers are made by calling the
 * buttons' own methods, tray activation by calling the callback the dialog installed. Two pieces
 * of process-wide state need care: the current folder, which one test changes and puts back, and
 * the balloon flag, which nothing here resets and which is therefore read before it is judged. The
 * last test runs the real modal loop, driven by timers.
 */
#include "launcher/kx_install_dlg.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "foundation/testing_temp_dir.h"
#include "launcher/my_button.h"
#include "launcher/testing_launcher.h"
#include "launcher/x_static.h"

namespace rec::launcher {
namespace {

using testing::TRecordingShell;
using testing::TRecordingTray;

// Shell is declared before Dlg and so outlives the dialog that refers to it. Tray points to what
// Dlg owns and is valid only as long as Dlg is.
struct Dialog {
    TRecordingShell Shell;
    TRecordingTray* Tray;
    std::unique_ptr<CKXInstallDlg> Dlg;
    Dialog() {
        testing::LauncherTestApp();
        auto tray = std::make_unique<TRecordingTray>();
        // Taken before the move, which leaves tray null.
        Tray = tray.get();
        Dlg = std::make_unique<CKXInstallDlg>(Shell, std::move(tray));
    }
};

TEST(CKXInstallDlg, TakesTheBackgroundsSizeShapeAndPlaces) {
    Dialog d;
    EXPECT_EQ(d.Dlg->size(), QSize(480, 500));
    EXPECT_FALSE(d.Dlg->mask().contains(QPoint(0, 0)));  // key colour: not part of the window
    EXPECT_TRUE(d.Dlg->mask().contains(QPoint(300, 300)));
    EXPECT_EQ(d.Dlg->DataRecoveryBtn->geometry(), QRect(77, 244, 116, 41));
    EXPECT_EQ(d.Dlg->CloseBtn->geometry(), QRect(428, 86, 21, 23));
    EXPECT_EQ(d.Dlg->DescriptionText->geometry(), QRect(213, 273, 233, 143));
    EXPECT_EQ(d.Dlg->CloseBtn->BitmapId(), 158);
    EXPECT_TRUE(d.Dlg->TitleText->Transparent());
    EXPECT_TRUE(d.Dlg->TitleText->WindowText().startsWith("Select any of the FernlightHoldTM"));
}

TEST(CKXInstallDlg, HoverTextsFollowTheButtonAndReturnOnLeave) {
    Dialog d;
    CKXInstallDlg& dlg = *d.Dlg;
    dlg.AntiVirusBtn->MouseHover();
    EXPECT_EQ(dlg.TitleText->WindowText(), "Anti-virus && AES-256 Encryption");
    EXPECT_TRUE(dlg.DescriptionText->WindowText().startsWith("Click to install and fend off"));
    EXPECT_EQ(dlg.TitleText->font().pixelSize(), 22);
    // The bitmap under the pointer is the button's own id plus one: 141 becomes 142.
    EXPECT_EQ(dlg.AntiVirusBtn->ShownBitmapId(), 142);

    // From one button to the next: leave the first, enter the second.
    dlg.AntiVirusBtn->MouseLeave();
    dlg.DataRecoveryBtn->MouseHover();
    EXPECT_EQ(dlg.TitleText->WindowText(), "Data Recovery");
    EXPECT_TRUE(dlg.DescriptionText->WindowText().startsWith("Click to install this data recovery"));
    EXPECT_EQ(dlg.AntiVirusBtn->ShownBitmapId(), 141);

    dlg.DataRecoveryBtn->MouseLeave();
    EXPECT_TRUE(dlg.TitleText->WindowText().startsWith("Select any of the"));
    EXPECT_TRUE(dlg.DescriptionText->WindowText().isEmpty());
    EXPECT_LE(dlg.TitleText->font().pixelSize(), 16);

    // Caption buttons light up but leave the texts alone.
    dlg.OnlineBackupBtn->MouseHover();
    // OnlineBackupBtn has not been left, so its texts must outlast a visit to a caption button.
    dlg.MinimizeBtn->MouseHover();
    dlg.MinimizeBtn->MouseLeave();
    EXPECT_EQ(dlg.TitleText->WindowText(), "On line Data Back-up");
    EXPECT_EQ(dlg.MinimizeBtn->ShownBitmapId(), 155);
    // Pressed is the id plus two, 147 + 2 = 149; disabling wins over pressed and gives 147 again.
    dlg.OnlineBackupBtn->setDown(true);
    EXPECT_EQ(dlg.OnlineBackupBtn->ShownBitmapId(), 149);
    dlg.OnlineBackupBtn->setEnabled(false);
    EXPECT_EQ(dlg.OnlineBackupBtn->ShownBitmapId(), 147);
}

// Every text the dialog shows fits its box in the face the texts name (Arial,
// or a face with its metrics): no line falls below the box; a title too long
// for its box is set smaller.
TEST(CKXInstallDlg, EveryTextFitsItsBox) {
    Dialog d;
    CKXInstallDlg& dlg = *d.Dlg;
    // A replacement face with other widths would make the fit checks below meaningless, so the
    // face is checked first.
    EXPECT_EQ(QFontInfo(dlg.TitleText->font()).family().contains("Liberation Sans") ||
                  QFontInfo(dlg.TitleText->font()).family() == "Arial",
              true)
        << "found " << QFontInfo(dlg.TitleText->font()).family().toStdString();
    EXPECT_TRUE(dlg.TitleText->TextFits()) << "the first title";
    for (CMyButton* b : {dlg.AntiVirusBtn, dlg.DataRecoveryBtn, dlg.OnlineBackupBtn, dlg.UserManualBtn}) {
        b->MouseHover();
        SCOPED_TRACE(dlg.TitleText->WindowText().toStdString());
        EXPECT_TRUE(dlg.TitleText->TextFits());
        EXPECT_TRUE(dlg.DescriptionText->TextFits());
        b->MouseLeave();
    }
    EXPECT_TRUE(dlg.TitleText->TextFits()) << "the title after a hover";
}

TEST(CKXInstallDlg, ButtonsStartInstallersPagesAndTheManual) {
    test_support::TTempDir home, elsewhere;
    std::filesystem::create_directories(home / "software");  // letter case differs from the stored name
    std::ofstream(home / "software/vxpkginst.EXE") << "x";
    // The current folder belongs to the whole process; it is put back before the checks and before
    // elsewhere goes out of scope.
    const std::string saved = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.Path());

    Dialog d;
    d.Dlg->LauncherDir = home.Path();
    d.Dlg->AntiVirusBtn->click();
    d.Dlg->DataRecoveryBtn->click();
    d.Dlg->OnlineBackupBtn->click();
    d.Dlg->UserManualBtn->click();
    d.Dlg->HomePageBtn->click();
    std::filesystem::current_path(saved);

    // getcwd gives a path with symbolic links resolved, so the expected one is made canonical to
    // match.
    const std::string here = std::filesystem::canonical(elsewhere.Path());
    const std::vector<std::string> expected = {
        "program " + home / "Software/Kestrovane2.1.0.124Korvex.exe",  // missing: the stored name
        "program " + home / "software/vxpkginst.EXE",
        std::string("page https://backup.korvex.example/my/box/KX-tech-ob.html"),
        "document " + here + "/Manual",  // the current folder, not the launcher's
        std::string("pause 1000"),
        "document " + here + "/Manual/Readme.txt",
        std::string("page https://www.korvex.example/"),
    };
    // Comparing the whole list fixes the order too: the manual's folder, the pause, then its text.
    EXPECT_EQ(d.Shell.Calls, expected);
}

TEST(CKXInstallDlg, MinimisingToTheTrayShowsTheBalloonOnce) {
    Dialog first;
    // An earlier test in the same process may have used the balloon already; the expected counts
    // allow for both cases.
    const bool before = CKXInstallDlg::BalloonWasShown();
    first.Dlg->show();
    first.Dlg->MinimizeBtn->click();
    EXPECT_FALSE(first.Dlg->isVisible());
    EXPECT_TRUE(first.Tray->IsShown);
    EXPECT_EQ(first.Tray->Tip, "Fernlight Hold");
    EXPECT_EQ(first.Tray->Balloons.size(), before ? 0u : 1u);
    if (!before) {
        EXPECT_EQ(first.Tray->Balloons[0], "KORVEX/Fernlight Hold/2000");
    }

    // The icon's activation brings the dialog back and removes the icon.
    first.Tray->OnActivated();
    EXPECT_TRUE(first.Dlg->isVisible());
    EXPECT_FALSE(first.Tray->IsShown);

    first.Dlg->MinimizeBtn->click();
    Dialog second;  // once per process, not per dialog
    second.Dlg->show();
    second.Dlg->MinimizeBtn->click();
    // The first dialog minimised twice and the second once, yet the sum stays at one, or at zero
    // if the balloon was spent before.
    EXPECT_EQ(first.Tray->Balloons.size() + second.Tray->Balloons.size(), before ? 0u : 1u);
    EXPECT_TRUE(CKXInstallDlg::BalloonWasShown());
}

TEST(CKXInstallDlg, WithoutATrayMinimisingKeepsTheWindow) {
    Dialog d;
    d.Tray->HasArea = false;
    d.Dlg->show();
    d.Dlg->MinimizeBtn->click();
    EXPECT_TRUE(d.Dlg->isVisible());
    EXPECT_TRUE(d.Dlg->isMinimized());
    EXPECT_FALSE(d.Tray->IsShown);
}

TEST(RunLauncherDialog, LastsThroughTheTrayAndEndsWithCancelOnClose) {
    Dialog d;
    CKXInstallDlg& dlg = *d.Dlg;
    bool stillRunning = false;
    // RunLauncherDialog blocks, so the steps are queued first: minimise when the loop starts, come
    // back after 20 ms, close after 40.
    QTimer::singleShot(0, [&] { dlg.MinimizeBtn->click(); });
    QTimer::singleShot(20, [&] {
        stillRunning = !dlg.isVisible() && d.Tray->IsShown;
        d.Tray->OnActivated();
    });
    QTimer::singleShot(40, [&] { dlg.CloseBtn->click(); });
    EXPECT_EQ(RunLauncherDialog(dlg), QDialog::Rejected);
    EXPECT_TRUE(stillRunning);
    EXPECT_FALSE(d.Tray->IsShown);
    EXPECT_FALSE(dlg.isVisible());

    // A second run of the same dialog, now ending in accept, shows that the result comes from
    // finished and not from the Rejected it starts with.
    QTimer::singleShot(0, [&] { dlg.accept(); });
    EXPECT_EQ(RunLauncherDialog(dlg), QDialog::Accepted);
}

}  // namespace
}  // namespace rec::launcher
