/*
 * Tests the wizard's steps without a window, with two fakes in place of the main window and the
 * drive selection. The fixture starts and activates the wizard before each test; the tests then
 * click buttons or call methods and check the page, the button states and what reached the fakes.
 * Commands are recorded in order, while settings keep their last value. The drive fake also looks
 * back into the wizard during a scan, the one moment at which a button is off for a while.
 */
#include "app/forms/wizard_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rec {
namespace {

using B = TWizardButton;
using P = TWizardPage;

// The flags start with values that Start or Close must change, so a missing call shows:
// OpenDriveVisible is true until Start, WizardButton and BoundsRestored are false until Close.
struct FakeMain : IWizardMain {
    std::vector<std::string> Calls;
    bool OpenDriveVisible = true, WizardButton = false, MainEnabled = true, BoundsRestored = false;
    void SetNoDriveMode() override { Calls.push_back("nodrive"); }
    void MenuDriveClick() override { Calls.push_back("opendrive"); }
    void MenuFindClick() override { Calls.push_back("find"); }
    void MenuSaveToClick() override { Calls.push_back("save"); }
    void FindLostDataWithoutRange() override { Calls.push_back("lostdata"); }
    void MenuHelpTopicClick() override { Calls.push_back("help"); }
    void SetOpenDriveItemVisible(bool V) override { OpenDriveVisible = V; }
    void RestoreSavedBounds() override { BoundsRestored = true; }
    void SetWizardButtonEnabled(bool E) override { WizardButton = E; }
    void SetMainEnabled(bool E) override { MainEnabled = E; }
};

struct FakeDrives : IWizardDrives {
    TDriveDlgView View;
    bool Shown = false, FindPanel = true;
    std::vector<std::string> Calls;
    TWizardLogic* Wizard = nullptr;
    bool ButtonsOffDuringScan = false;
    void SetView(const TDriveDlgView& V) override { View = V; }
    void ShowDialog() override { Shown = true; }
    void HideDialog() override { Shown = false; }
    void SetShowFindPanel(bool S) override { FindPanel = S; }
    void ScanForLostDrives(bool Quick) override {
        Calls.push_back(Quick ? "quick" : "full");
        // Runs in the middle of the scan, when the clicked button must be off. A full scan can
        // come from FindLogDrvsNormal or from WrongFormat, and the fake is not told which, so
        // either one being off counts.
        if (Wizard)
            ButtonsOffDuringScan = !Wizard->Enabled(Quick ? B::FindLogDrvsQuick : B::FindLogDrvsNormal) ||
                                   !Wizard->Enabled(B::WrongFormat);
    }
    void PressOK() override { Calls.push_back("ok"); }
};

struct Wizard : ::testing::Test {
    FakeMain Main;
    FakeDrives Drives;
    // Declared after the fakes because it keeps references to them: they are built before it and
    // destroyed after it.
    TWizardLogic W{Main, Drives};
    void SetUp() override {
        Drives.Wizard = &W;
        W.Start();
        W.Activated();
    }
};

TEST_F(Wizard, StartShowsWelcomeHidesOpenDriveAndDriveDialog) {
    EXPECT_EQ(W.Page, P::Welcome);
    EXPECT_EQ(W.PreviousPage, P::None);
    EXPECT_FALSE(W.Enabled(B::Back));
    EXPECT_FALSE(Main.OpenDriveVisible);
    EXPECT_FALSE(Drives.Shown);
    EXPECT_FALSE(Drives.FindPanel);
    EXPECT_TRUE(W.Active);
    // Start disabled the main window; it is usable here because SetUp also called Activated.
    EXPECT_TRUE(Main.MainEnabled);
}

TEST_F(Wizard, BackTwiceReturnsOnePageOnly) {
    W.Click(B::Start);
    W.ShowFindFilesPage();  // a drive was opened
    W.Click(B::SaveFiles);
    ASSERT_EQ(W.Page, P::SelectSave);
    ASSERT_TRUE(W.Enabled(B::Back));
    W.BackClick();
    EXPECT_EQ(W.Page, P::FindYourFiles);
    EXPECT_FALSE(W.Enabled(B::Back));
    // The second Back finds PreviousPage at None, so it must neither change the page nor send the
    // main window anything; the copy proves the latter.
    const auto calls = Main.Calls;
    W.BackClick();
    EXPECT_EQ(W.Page, P::FindYourFiles);
    EXPECT_FALSE(W.Enabled(B::Back));
    EXPECT_EQ(Main.Calls, calls);
}

TEST_F(Wizard, BackToAScanPagePutsTheDriveDialogIntoPhysicalMode) {
    // The rounds differ in the page from which the full scan starts: FindLostDrivesQuick in the
    // first, FindLostDrivesNormal, reached through a quick scan, in the second.
    for (B scanPage : {B::DriveNotListed, B::FindLogDrvsQuick}) {
        SCOPED_TRACE(static_cast<int>(scanPage));
        // Both rounds share one fixture, so the second has to begin again from the welcome page.
        W.Start();
        W.Click(B::Start);
        W.Click(B::DriveNotListed);
        ASSERT_EQ(W.Page, P::FindLostDrivesQuick);
        if (scanPage == B::FindLogDrvsQuick) {
            W.Click(B::FindLogDrvsQuick);
            ASSERT_EQ(W.Page, P::FindLostDrivesNormal);
            EXPECT_TRUE(Drives.View.LogicalTab && Drives.View.PhysicalTab);
        }
        W.Click(B::FindLogDrvsNormal);
        ASSERT_EQ(W.Page, P::SelectScanDrive);
        EXPECT_EQ(Drives.View, TWizardLogic::LogicalView());
        EXPECT_FALSE(W.PhysicalPageShown);
        W.BackClick();
        EXPECT_EQ(W.Page, scanPage == B::FindLogDrvsQuick ? P::FindLostDrivesNormal : P::FindLostDrivesQuick);
        // The full scan left the logical view, so Back has to switch the drive selection and not
        // just the page. The normal-scan page, first shown with both tabs, also comes back with
        // the physical one alone.
        EXPECT_EQ(Drives.View, TWizardLogic::PhysicalView());
        EXPECT_TRUE(W.PhysicalPageShown);
        EXPECT_TRUE(Drives.Shown);
    }
}

TEST_F(Wizard, BackToDriveChoiceOpensTheDriveDialogAgain) {
    W.Click(B::Start);
    EXPECT_FALSE(W.Enabled(B::Back));  // the drive choice is the first real step
    W.Click(B::DriveNotListed);
    // Drops the three calls made on the way here, so that the list below holds what Back alone
    // caused.
    Main.Calls.clear();
    W.BackClick();
    EXPECT_EQ(W.Page, P::SelectDrive);
    EXPECT_EQ(Drives.View, TWizardLogic::LogicalView());
    EXPECT_EQ(Main.Calls, (std::vector<std::string>{"nodrive", "opendrive"}));
}

TEST_F(Wizard, DriveNotListedOnlyFromTheLogicalPage) {
    W.Click(B::Start);
    W.Click(B::DriveNotListed);
    W.Click(B::FindLogDrvsQuick);  // back on the logical page, now the normal-scan page
    // The quick button must be on before the ignored click. Were the click obeyed, it would turn
    // that button off and go to FindLostDrivesQuick, and both checks below would fail.
    W.SetPhysicalButtons(true);
    W.ShowPhysicalDrives();
    W.Click(B::DriveNotListed);  // ignored while the physical page shows
    EXPECT_EQ(W.Page, P::FindLostDrivesNormal);
    EXPECT_TRUE(W.Enabled(B::FindLogDrvsQuick));
}

TEST_F(Wizard, ScansRunWithTheirButtonOffAndOnAgain) {
    W.Click(B::FindLogDrvsQuick);
    EXPECT_TRUE(Drives.ButtonsOffDuringScan);
    EXPECT_TRUE(W.Enabled(B::FindLogDrvsQuick));
    EXPECT_FALSE(W.Enabled(B::FindLogDrvsNormal));
    for (B b : {B::FindLogDrvsNormal, B::WrongFormat}) {
        // Cleared before each scan, so that a result left by the one before cannot pass the check.
        Drives.ButtonsOffDuringScan = false;
        // FindLogDrvsNormal is off at this point, after the quick scan. Click does not look at the
        // button states, so the scan runs all the same and leaves the button on.
        W.Click(b);
        EXPECT_TRUE(Drives.ButtonsOffDuringScan);
        EXPECT_TRUE(W.Enabled(b));
        EXPECT_EQ(W.Page, P::SelectScanDrive);
    }
    EXPECT_EQ(Drives.Calls, (std::vector<std::string>{"quick", "full", "full"}));
}

TEST_F(Wizard, DriveSelectedPressesOkAndShowsFindFilesOnce) {
    W.Click(B::Start);
    W.Click(B::FindLogDrvsNormal);
    // The fake's PressOK just records the call, so the test makes the page change that opening a
    // drive brings. DriveSelected then asks for a page already shown, which must leave SaveFiles
    // off and PreviousPage at SelectScanDrive.
    W.ShowFindFilesPage();  // OK opened the drive
    W.Click(B::DriveSelected);
    EXPECT_EQ(Drives.Calls.back(), "ok");
    EXPECT_EQ(W.Page, P::FindYourFiles);
    EXPECT_FALSE(W.Enabled(B::SaveFiles));
    EXPECT_EQ(W.PreviousPage, P::SelectScanDrive);  // not the page itself
}

TEST_F(Wizard, FindAndLostDataCommandsRunInTheMainWindow) {
    W.ShowFindFilesPage();
    Main.Calls.clear();
    W.Click(B::SearchFiles);
    W.Click(B::FindLostData);
    EXPECT_EQ(W.Page, P::AfterFindLostData);
    W.Click(B::SearchFiles2);
    W.Click(B::SaveFiles3);
    EXPECT_EQ(W.Page, P::SelectSave);
    W.HelpClick();
    EXPECT_EQ(Main.Calls, (std::vector<std::string>{"find", "lostdata", "find", "help"}));
    // SaveFiles was turned off by ShowFindFilesPage; it is on here because the search switched its
    // whole button group on when it ended.
    for (B b : {B::SearchFiles, B::FindLostData, B::SaveFiles, B::SearchFiles2, B::SelectDriveWizard, B::SaveFiles3})
        EXPECT_TRUE(W.Enabled(b));
}

TEST_F(Wizard, CloseRestoresMainWindowAndDriveDialog) {
    W.Click(B::Start);
    W.Click(B::DriveNotListed);
    // Activated had already enabled the main window. Disabling it by hand makes the check below
    // depend on Close.
    Main.MainEnabled = false;
    W.Click(B::ExitWizard);
    EXPECT_FALSE(W.Active);
    EXPECT_TRUE(Main.BoundsRestored);
    EXPECT_TRUE(Main.OpenDriveVisible);
    EXPECT_TRUE(Main.WizardButton);
    EXPECT_TRUE(Main.MainEnabled);
    EXPECT_EQ(Drives.View, TDriveDlgView{});
    EXPECT_TRUE(Drives.FindPanel);
}

// The drive dialog's setters: which scan buttons each selection allows.
TEST_F(Wizard, ButtonSetterTruthTable) {
    // Physical picks the setter and State is its argument; the other four are the expected button
    // states.
    struct Case {
        bool Physical, State, Quick, Normal, Selected, WrongFormat;
    } cases[] = {
        {false, true, false, true, true, true},
        {false, false, false, false, false, false},
        {true, true, true, true, false, true},
        {true, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Physical << c.State);
        // Each button starts as the opposite of State, so one that should follow State but is not
        // written keeps the wrong value and fails.
        for (B b : {B::FindLogDrvsQuick, B::FindLogDrvsNormal, B::DriveSelected, B::WrongFormat})
            W.SetEnabled(b, !c.State ? true : false);
        // WrongFormat starts on in every row. It stays on in both physical rows, as
        // SetPhysicalButtons does not touch it, and goes off in the logical row with State false.
        W.SetEnabled(B::WrongFormat, true);
        if (c.Physical) W.SetPhysicalButtons(c.State);
        else W.SetLogicalButtons(c.State);
        EXPECT_EQ(W.Enabled(B::FindLogDrvsQuick), c.Quick);
        EXPECT_EQ(W.Enabled(B::FindLogDrvsNormal), c.Normal);
        EXPECT_EQ(W.Enabled(B::DriveSelected), c.Selected);
        EXPECT_EQ(W.Enabled(B::WrongFormat), c.WrongFormat);
    }
}

TEST_F(Wizard, SaveEnabledSetsBothSaveButtons) {
    // Both buttons are on after SetUp, so false comes first: each round then has to change them.
    for (bool state : {false, true}) {
        W.SetSaveEnabled(state);
        EXPECT_EQ(W.Enabled(B::SaveFiles), state);
        EXPECT_EQ(W.Enabled(B::SaveFiles3), state);
    }
}

}  // namespace
}  // namespace rec
