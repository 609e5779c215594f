/*
 * Checks the start choice and the window sequence without any real window. FakeMain stands in for
 * the main window and the drive dialog: it records commands in Calls and lets a test decide when
 * the dialog closes and whether a drive is open. The Welcome fixture builds choices whose launcher
 * records argument lists and starts nothing. The tests then play the order of events by hand:
 * Execute, Choose, ContinueStartChoice and the closing of the drive dialog.
 */
#include "app/forms/welcome_logic.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace rec {
namespace {

using C = TStartChoice;

// MainEnabled and DialogUp hold state, while Calls keeps the order of commands. Enabling the main
// window is not recorded in Calls, so tests compare it separately.
struct FakeMain : IWelcomeMain {
    bool MainEnabled = true, DialogUp = false, DialogOnOpen = true, Open = false, EmailItem = false;
    std::string VolumeRoot;
    std::vector<std::string> Calls;
    std::function<void()> OnClose;
    void SetMainEnabled(bool E) override { MainEnabled = E; }
    // The drive dialog closes: it enables the main window, then tells who waits.
    void CloseDriveDialog() {
        DialogUp = false;
        MainEnabled = true;
        // The callback runs from a local, so it can lead to a new registration in OnClose while it
        // is still running.
        if (auto f = std::move(OnClose)) f();
    }
    void MenuDriveClick() override {
        Calls.push_back("opendrive");
        // With DialogOnOpen false, the command runs but no dialog comes up, and
        // WhenDriveDialogCloses then answers false.
        DialogUp = DialogOnOpen;
    }
    void MenuHelpTopicClick() override { Calls.push_back("help"); }
    bool WhenDriveDialogCloses(std::function<void()> Then) override {
        if (!DialogUp) return false;
        OnClose = std::move(Then);
        return true;
    }
    void EnableEmailRecoveryItem() override { EmailItem = true; }
    bool DriveOpen() const override { return Open; }
    void FocusDeletedFolder() override { Calls.push_back("deleted"); }
    void FocusSearchedFolderAndFind() override { Calls.push_back("searched+find"); }
    void FocusRootFolder() override { Calls.push_back("root"); }
    std::string OpenDriveVolumeRoot() const override { return VolumeRoot; }
};

struct Welcome : ::testing::Test {
    FakeMain Main;
    std::vector<std::vector<std::string>> Launched;
    bool Hidden = false;
    // The choice is returned by value, so its callbacks capture the fixture and not the local w,
    // which is gone after the return.
    TWelcomeChoice Make(bool Extended) {
        TWelcomeChoice w(Main, [this](const std::vector<std::string>& a) {
            Launched.push_back(a);
            // Reports success, so the branch for a failed start is not entered.
            return true;
        }, Extended);
        w.MailReaderProgram = "/opt/rec/velmora";
        w.Language = "de";
        w.HideWindow = [this] { Hidden = true; };
        return w;
    }
};

// Goes through both plain choices with the same steps: first an opening that yields no drive, then
// one that does, then a further one.
TEST_F(Welcome, ChoiceIsKeptUntilADriveIsOpenThenActedOnOnce) {
    struct Case {
        C Choice;
        std::vector<std::string> Calls;
    } cases[] = {{C::RecoverDeleted, {"deleted"}}, {C::SearchByName, {"searched+find"}}};
    for (const Case& c : cases) {
        TWelcomeChoice w = Make(false);
        Main.Calls.clear();
        Main.Open = false;
        w.Execute();
        EXPECT_FALSE(Main.MainEnabled);
        w.Choose(c.Choice);
        EXPECT_TRUE(Hidden);
        EXPECT_EQ(Main.Calls, std::vector<std::string>{"opendrive"});
        EXPECT_FALSE(Main.MainEnabled);  // the drive dialog is up
        Main.CloseDriveDialog();
        // Closing the drive dialog alone must not clear the choice; that is the job of
        // ContinueStartChoice.
        EXPECT_EQ(w.StartChoice, c.Choice);
        // An opening without a drive forgets the choice and does nothing else.
        w.ContinueStartChoice();
        EXPECT_EQ(w.StartChoice, C::None);
        // Run again with a drive this time.
        w.StartChoice = c.Choice;
        Main.Open = true;
        Main.Calls.clear();
        w.ContinueStartChoice();
        EXPECT_EQ(Main.Calls, c.Calls);
        EXPECT_TRUE(Main.EmailItem);
        Main.Calls.clear();
        w.ContinueStartChoice();  // a second drive: the choice was forgotten
        EXPECT_TRUE(Main.Calls.empty());
    }
}

// ContinueStartChoice runs before the dialog closes here, so the drive is already open while the
// callback still waits. The root folder is focused in both cases; the volume root decides only
// about the launch.
TEST_F(Welcome, MailChoiceStartsTheReaderOnlyForAMountedVolume) {
    struct Case {
        const char* Name;
        std::string Root;
        bool Starts;
    } cases[] = {{"volume", "/media/u/stick", true}, {"physical disk or image file", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Launched.clear();
        TWelcomeChoice w = Make(true);
        Main.Open = true;
        Main.VolumeRoot = c.Root;
        Main.Calls.clear();
        w.Execute();
        w.Choose(C::SearchMail);
        w.ContinueStartChoice();
        Main.CloseDriveDialog();
        EXPECT_EQ(Main.Calls, (std::vector<std::string>{"opendrive", "root"}));
        EXPECT_TRUE(Main.MainEnabled);
        if (c.Starts) {
            ASSERT_EQ(Launched.size(), 1u);
            // The whole argument list is compared, with the language and program set in Make and
            // the mount point passed as the mailbox.
            EXPECT_EQ(Launched[0], (std::vector<std::string>{"/opt/rec/velmora", "-lang", "de", "-mailbox",
                                                             "/media/u/stick"}));
        } else {
            EXPECT_TRUE(Launched.empty());
        }
    }
}

TEST_F(Welcome, StandardDialogHasNoMailChoice) {
    TWelcomeChoice w = Make(false);
    Main.Open = true;
    Main.VolumeRoot = "/media/u/stick";
    // The refusal comes before the hiding and the drive command, so Calls stays empty.
    w.Choose(C::SearchMail);
    EXPECT_EQ(w.StartChoice, C::None);
    EXPECT_TRUE(Main.Calls.empty());
    // Set directly to get past the check in Choose and reach the second one in
    // ContinueStartChoice.
    w.StartChoice = C::SearchMail;
    w.ContinueStartChoice();
    EXPECT_TRUE(Launched.empty());
}

// No Finished is set in this test, so Done switches the main window on by itself.
TEST_F(Welcome, SkipEnablesTheMainWindowAndAChoiceWithoutDialogToo) {
    TWelcomeChoice w = Make(false);
    w.Execute();
    w.Skip();
    EXPECT_TRUE(Hidden);
    EXPECT_TRUE(Main.MainEnabled);
    // "Open drive..." that showed no window of its own (a plain choice, or the
    // first scan failed) leaves the main window usable.
    Main.DialogOnOpen = false;
    w.Execute();
    w.Choose(C::RecoverDeleted);
    EXPECT_TRUE(Main.MainEnabled);
}

TEST_F(Welcome, BothDialogsOpenOneAfterTheOtherAndTheMainWindowWaitsForTheLast) {
    TStartSequence seq;
    TWelcomeChoice pro = Make(true), std_ = Make(false);
    std::vector<std::string> opened;
    bool allClosed = false;
    // Both dialogs report to the same sequence, as the real ones do.
    for (TWelcomeChoice* w : {&pro, &std_}) w->Finished = [&seq] { seq.StepClosed(); };
    // Each step notes its name before Execute, so opened shows which dialogs came up and in what
    // order.
    seq.Run({[&] { opened.push_back("pro"), pro.Execute(); }, [&] { opened.push_back("std"), std_.Execute(); }},
            [&] {
                allClosed = true;
                Main.SetMainEnabled(true);
            });
    // Run has opened the first step already; the second waits for a report.
    EXPECT_EQ(opened, std::vector<std::string>{"pro"});
    pro.Skip();
    EXPECT_EQ(opened, (std::vector<std::string>{"pro", "std"}));
    // The Execute of the second dialog keeps the main window off.
    EXPECT_FALSE(Main.MainEnabled);
    EXPECT_FALSE(allClosed);
    std_.Skip();
    EXPECT_TRUE(allClosed);
    EXPECT_TRUE(Main.MainEnabled);
    EXPECT_FALSE(seq.Running());

    // A choice opens the drive dialog: the next dialog waits until it has closed.
    allClosed = false;
    opened.clear();
    // The same sequence is used again, which shows that a finished run leaves it ready for
    // another.
    seq.Run({[&] { opened.push_back("pro"), pro.Execute(); }, [&] { opened.push_back("std"), std_.Execute(); }},
            [&] { allClosed = true; });
    pro.Choose(C::RecoverDeleted);
    EXPECT_EQ(opened, std::vector<std::string>{"pro"});
    EXPECT_FALSE(Main.MainEnabled);
    Main.CloseDriveDialog();
    EXPECT_EQ(opened, (std::vector<std::string>{"pro", "std"}));
    // Closing the drive dialog switches the main window on first, then the callback opens the
    // second dialog, whose Execute switches it off again.
    EXPECT_FALSE(Main.MainEnabled);
    std_.Choose(C::SearchByName);
    EXPECT_FALSE(allClosed);
    Main.CloseDriveDialog();
    EXPECT_TRUE(allClosed);
}

}  // namespace
}  // namespace rec
