/*
 * Runs a long engine-style loop against the real windows, with a script answering the modal
 * dialogs. The loop shows progress, asks about a read error at unit 10 and goes on until a timed
 * click on Cancel reaches it through the message pump. Afterwards a folder is chosen, and the test
 * checks that the main form is enabled again.
 */
#include "app/views/engine_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "engine/dialogs/main_form_services.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"

namespace rec {
namespace {

// An operation written as the engine writes one, against the engine's globals only.
struct TScanResult {
    uint64_t Done = 0;
    int ReadErrorAnswer = -1;
    bool FolderChosen = false;
};

TScanResult RunScan(uint64_t Units) {
    TScanResult r;
    TMainFormDisabled off;
    StatusDialog->Start("Scanning", "Device", "", "", "", true, true, true);
    StatusDialog->Total = Units;
    StatusDialog->Step = 1;
    StatusDialog->UpdateInterval = 5;
    StatusDialog->Show();
    while (r.Done < Units) {
        // Done is compared before it is incremented and grows on each pass, so the question comes
        // up once.
        if (r.Done == 10) {
            StatusDialog->PauseTimeEstimate();
            r.ReadErrorAnswer = RetryAbortIgnoreDlg->Execute("Error reading sector 10", "");
        }
        ++r.Done;
        StatusDialog->StepIt();
        if (StatusDialog->NeedsRefresh()) {
            // Cancelled can change while messages are pumped, so it is tested straight after.
            ProcessMainFormMessages();
            if (StatusDialog->Cancelled) break;
        }
    }
    StatusDialog->Close();
    if (DirSelectDialog->Execute()) r.FolderChosen = true;
    return r;
}

TEST(EngineWindows, LongLoopShowsProgressAsksAndStopsOnCancel) {
    ui::TestApplication();
    TEngineWindows windows;
    ui::TScriptedUserInterface script;
    TMainFormDouble form;
    MainForm = &form;
    // After answering the read error, the user clicks Cancel while the window
    // shows progress; the click is delivered by the message pump.
    form.OnProcessMessages = [] { QApplication::processEvents(); };
    script.AnswerModal([&](QDialog& d) {
        ui::Click(d, "IgnoreBtn");
        // The timer starts when the error is answered and fires once the loop pumps events again.
        QTimer::singleShot(30, [&] { ui::Click(windows.StatusWindow, "CancelBtn"); });
    });
    script.Files.AnswerFile("/media/target/recovery.dat");

    // The total is too large to be reached, so the loop ends through Cancel.
    const TScanResult r = RunScan(UINT64_MAX);

    EXPECT_GT(r.Done, 10u);
    EXPECT_LT(r.Done, UINT64_MAX);
    EXPECT_EQ(r.ReadErrorAnswer, TRetryAbortIgnoreDlg::Ignore);
    EXPECT_FALSE(windows.StatusWindow.isVisible());
    EXPECT_GT(form.MessagePumps, 0);
    EXPECT_EQ(form.EnabledSwitches.front(), false);
    EXPECT_TRUE(form.Enabled());
    EXPECT_TRUE(r.FolderChosen);
    EXPECT_EQ(DirSelectDialog->GetDirectory(), "/media/target/");
    EXPECT_TRUE(script.ScriptDone());
    // The global must not outlive the local form it points to.
    MainForm = nullptr;
}

}  // namespace
}  // namespace rec
