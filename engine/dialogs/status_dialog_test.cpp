/*
 * Tests the pacing, the estimate and the cancel rules of the progress window with a clock the
 * tests move by hand. The fixture connects the dialog to a view that records what it is told and
 * to a main window double that counts message pumps. A test starts a run, changes Now, calls
 * Advance or NeedsRefresh and compares the recorded calls. As time moves only through Now, each
 * refresh falls on a predictable call.
 */
#include "engine/dialogs/status_dialog.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/dialogs/main_form_services.h"

namespace rec {
namespace {

struct TRecordingView : IStatusView {
    // Five slots let the line numbers 1 to 4 serve as indexes directly.
    std::string Caption, Lines[5], TimeText;
    bool BarVisible = true, AnimationVisible = false, Shown = false;
    std::vector<int> BarPositions;
    std::vector<uint32_t> Frames;

    void SetCaption(const std::string& T) override { Caption = T; }
    void SetLine(int Line, const std::string& Text) override { Lines[Line] = Text; }
    void SetTimeText(const std::string& Text) override { TimeText = Text; }
    void SetBarVisible(bool V) override { BarVisible = V; }
    void SetBarPosition(int P) override { BarPositions.push_back(P); }
    void SetAnimationVisible(bool V) override { AnimationVisible = V; }
    void ShowFrame(uint32_t F) override { Frames.push_back(F); }
    void ShowWindow() override { Shown = true; }
    void HideWindow() override { Shown = false; }
};

class StatusDialogTest : public ::testing::Test {
protected:
    // The clock reads Now at each call, so a test that changes Now moves the dialog's time.
    StatusDialogTest() : Dialog([this] { return Now; }) {
        Dialog.SetView(&View);
        MainForm = &Form;
    }
    // MainForm points at a member of this fixture and must not outlive it.
    ~StatusDialogTest() override { MainForm = nullptr; }

    void StartRun(uint64_t Total, bool ShowTime = false) {
        Dialog.Start("Scanning", "one", "two", "three", "four", true, ShowTime, true);
        // Set after Start, which leaves these three fields as they were.
        Dialog.Total = Total;
        Dialog.Step = 1;
        Dialog.UpdateInterval = 500;
        Dialog.Show();
    }

    // Starts above 0, because the dialog reads a LastRefresh or LastTimeStep of 0 as not yet set.
    uint32_t Now = 1000;
    TRecordingView View;
    TMainFormDouble Form;
    TStatusDialog Dialog;
};

TEST_F(StatusDialogTest, StartShowsTextsAndTheFirstRefreshIsForced) {
    StartRun(10);
    EXPECT_EQ(View.Caption, "Scanning");
    EXPECT_EQ(View.Lines[1], "one");
    EXPECT_EQ(View.Lines[4], "four");
    EXPECT_TRUE(View.BarVisible);
    EXPECT_TRUE(View.AnimationVisible);
    EXPECT_TRUE(View.Shown);
    EXPECT_TRUE(Dialog.NeedsRefresh());   // forced by Reset
    EXPECT_TRUE(Dialog.NeedsRefresh());   // no refresh happened yet
    EXPECT_FALSE(Dialog.NeedsRefresh());  // the interval has not passed
    Now += 499;
    EXPECT_FALSE(Dialog.NeedsRefresh());
    // Now exactly 500 ms have passed since the last refresh, and the limit itself counts as
    // passed.
    Now += 1;
    EXPECT_TRUE(Dialog.NeedsRefresh());

    Dialog.Start("Other", "", "", "", "", false, false, false);
    EXPECT_FALSE(View.BarVisible);
}

TEST_F(StatusDialogTest, AdvanceRefreshesOncePerIntervalAndTheBarFollowsThePosition) {
    StartRun(200);
    ASSERT_TRUE(Dialog.NeedsRefresh());
    // Removes the 0 that Reset sent to the bar, so only positions from Advance are compared.
    View.BarPositions.clear();
    Dialog.Advance(3);  // first refresh of the run: 1.5 % rounds to 2
    EXPECT_EQ(View.BarPositions, std::vector<int>{2});
    // Advance has updated the bar and left ForceRefresh set, which answers this one call.
    EXPECT_TRUE(Dialog.NeedsRefresh());
    // The clock stands still, so these ten steps change Position but cause no refresh.
    for (int i = 0; i < 10; ++i) Dialog.StepIt();
    EXPECT_FALSE(Dialog.NeedsRefresh());
    EXPECT_EQ(Dialog.Position, 13u);
    Now += 500;
    Dialog.Advance(87);  // 100 of 200
    EXPECT_EQ(View.BarPositions.back(), 50);
    Now += 500;
    Dialog.Advance(1000);  // past the total
    EXPECT_EQ(View.BarPositions.back(), 100);
}

TEST_F(StatusDialogTest, TotalZeroLeavesTheBarAlone) {
    StartRun(0);
    View.BarPositions.clear();
    for (int i = 0; i < 5; ++i) {
        Dialog.Advance(100);
        Dialog.NeedsRefresh();
        // More than the interval of 500, so each round does refresh and only the zero Total holds
        // the bar back.
        Now += 600;
    }
    EXPECT_TRUE(View.BarPositions.empty());
}

TEST_F(StatusDialogTest, AnimationWrapsAfterTheLastFrame) {
    StartRun(10);
    // Forcing each refresh avoids the clock; one call more than there are frames shows the step
    // from 29 back to 1.
    for (uint32_t i = 0; i < TStatusDialog::AnimFrames + 1; ++i) {
        Dialog.ForceRefresh = 1;
        Dialog.NeedsRefresh();
    }
    ASSERT_EQ(View.Frames.size(), TStatusDialog::AnimFrames + 1);
    EXPECT_EQ(View.Frames.front(), 1u);
    EXPECT_EQ(View.Frames[TStatusDialog::AnimFrames - 1], TStatusDialog::AnimFrames);
    EXPECT_EQ(View.Frames.back(), 1u);
}

TEST_F(StatusDialogTest, RemainingTimeTexts) {
    struct Case {
        uint64_t Total, Position;
        uint32_t Elapsed;
        // In the second row 60 s for half the work mean 120 s in all and 60 s left, the last value
        // shown in seconds. One second more leaves 61 s, which is shown in minutes.
        const char* Text;
    } cases[] = {
        {100, 0, 10000, "Time remaining: 71582788 minute(s)"},  // nothing done yet: unknown total
        {100, 50, 60000, "Time remaining: 60 second(s)"},
        {100, 50, 61000, "Time remaining: 1 minute(s)"},
        {100, 50, 150000, "Time remaining: 2 minute(s)"},  // 150 s: 2.5 rounds to even
        {100, 100, 5000, "Time remaining: 0 second(s)"},
        {100, 200, 5000, "Time remaining: 0 second(s)"},  // past the total: never below 0
        {UINT64_MAX, 1, 4000000, "Time remaining: 71582722 minute(s)"},  // capped at the unknown total
    };
    for (const Case& c : cases) {
        // The text depends on these three fields alone, so they are set directly without a run.
        Dialog.Total = c.Total;
        Dialog.Position = c.Position;
        Dialog.Elapsed = c.Elapsed;
        EXPECT_EQ(Dialog.RemainingTimeText(), c.Text) << c.Position << " of " << c.Total << " in " << c.Elapsed;
    }
}

TEST_F(StatusDialogTest, TimeIsMeasuredInStepsOfMoreThanTwoSecondsAndAPauseIsNotCounted) {
    StartRun(100, true);
    Dialog.Advance(0);  // first refresh: the time step starts
    EXPECT_EQ(Dialog.LastTimeStep, 1000u);
    Now += 2000;
    // The bar interval has passed, so UpdateTime does run, but a step must be longer than 2000 ms
    // to count.
    Dialog.Advance(10);  // exactly 2000 ms: not yet a step
    EXPECT_EQ(Dialog.Elapsed, 0u);
    EXPECT_EQ(View.TimeText, "");
    Now += 1000;
    Dialog.Advance(10);  // 20 of 100 after 3 s: 15 s estimated, 12 to go
    EXPECT_EQ(Dialog.Elapsed, 3000u);
    EXPECT_EQ(View.TimeText, "Time remaining: 12 second(s)");

    Dialog.PauseTimeEstimate();  // a question box stays open for a minute
    Now += 60000;
    // PauseTimeEstimate set LastTimeStep to 0, so this call takes 64000 as the new start and the
    // minute is left out.
    Dialog.Advance(10);  // restarts the step, counts nothing
    EXPECT_EQ(Dialog.Elapsed, 3000u);
    Now += 3000;
    Dialog.Advance(10);  // 40 of 100 after 6 s: 15 s estimated, 9 to go
    EXPECT_EQ(Dialog.Elapsed, 6000u);
    EXPECT_EQ(View.TimeText, "Time remaining: 9 second(s)");
}

TEST_F(StatusDialogTest, CancelByButtonOrCloseBoxAndShowClearsIt) {
    StartRun(10);
    Dialog.CancelBtnClick();
    EXPECT_EQ(Dialog.Cancelled, 1);
    // Show goes through FormShow, which clears Cancelled just as Start does.
    Dialog.Show();
    EXPECT_EQ(Dialog.Cancelled, 0);
    Dialog.FormClose();
    EXPECT_EQ(Dialog.Cancelled, 1);
}

// A run that only calls Start, after an earlier run ended with Close (which
// counts as a cancel) or was cancelled: it runs, and its window is shown.
TEST_F(StatusDialogTest, StartBeginsARunThatNoEarlierCancelStops) {
    // Both ways of ending leave Cancelled at 1, and the Start that follows has to clear it.
    for (const auto end : {&TStatusDialog::Close, &TStatusDialog::CancelBtnClick}) {
        StartRun(10);
        (Dialog.*end)();
        ASSERT_EQ(Dialog.Cancelled, 1);
        // Set by hand, so that only the ShowWindow inside Start can make it true again.
        View.Shown = false;
        Dialog.Start("Find logical drives", "", "", "", "", true, true, true);
        EXPECT_EQ(Dialog.Cancelled, 0);
        EXPECT_TRUE(View.Shown);
    }
}

TEST_F(StatusDialogTest, SetTextsReplacesOnlyWhatIsGiven) {
    StartRun(10);
    const int pumps = Form.MessagePumps;
    Dialog.SetTexts("", "Drives found: 3", "", "", "");
    EXPECT_EQ(Dialog.Title, "Scanning");
    EXPECT_EQ(View.Caption, "Scanning");
    EXPECT_EQ(View.Lines[1], "Drives found: 3");
    EXPECT_EQ(View.Lines[2], "two");
    // The messages are pumped once per call, however many texts change.
    EXPECT_EQ(Form.MessagePumps, pumps + 1);
    Dialog.SetTexts("Saving", "", "", "", "x");
    EXPECT_EQ(View.Caption, "Saving");
    EXPECT_EQ(View.Lines[4], "x");
}

TEST_F(StatusDialogTest, ActivationSwitchesTheOtherWindows) {
    std::vector<bool> wizard;
    // Records the switches of the windows besides the main one; they get the same false and true.
    Dialog.OnOtherWindowsEnabled = [&](bool Enabled) { wizard.push_back(Enabled); };
    Dialog.FormActivate();
    EXPECT_FALSE(Form.Enabled());
    Dialog.FormDeactivate();
    EXPECT_TRUE(Form.Enabled());
    EXPECT_EQ(wizard, (std::vector<bool>{false, true}));
}

// A long loop as the engine writes it: the user's Cancel arrives in a message pump.
TEST_F(StatusDialogTest, LongLoopStopsOnCancelDeliveredByTheMessagePump) {
    StatusDialog = &Dialog;
    Form.OnProcessMessages = [this] {
        // Clicks only inside a pump, as a real button press would arrive.
        if (Dialog.Position >= 3000) Dialog.CancelBtnClick();
    };
    uint64_t units = 0;
    {
        // Lives in its own block, so the main window is enabled again before the checks below.
        TMainFormDisabled disabled;
        EXPECT_FALSE(Form.Enabled());
        StartRun(10000);
        while (units < 10000) {
            ++units;
            // One unit takes 1 ms, so refreshes fall on units 1, 501, 1001 and so on. The first
            // pump with Position at 3000 or more comes at unit 3001, where the loop ends.
            Now += 1;
            StatusDialog->StepIt();
            if (StatusDialog->NeedsRefresh()) {
                ProcessMainFormMessages();
                if (StatusDialog->Cancelled) break;
            }
        }
        StatusDialog->Close();
    }
    // The global must not keep pointing at the fixture's dialog after the test.
    StatusDialog = nullptr;
    EXPECT_GE(units, 3000u);
    EXPECT_LE(units, 3500u);  // stopped at the first refresh after the click
    EXPECT_FALSE(View.Shown);
    EXPECT_TRUE(Form.Enabled());
    // Only the guard switched the window; Start, Show and Close do not touch its enabled state.
    EXPECT_EQ(Form.EnabledSwitches, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace rec
