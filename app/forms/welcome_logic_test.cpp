#include "app/forms/welcome_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rec {
namespace {

using C = TStartChoice;

struct FakeMain : IWelcomeMain {
    bool MainEnabled = true, DialogUp = false, DialogOnOpen = true, Open = false, EmailItem = false;
    std::string VolumeRoot;
    std::vector<std::string> Calls;
    void SetMainEnabled(bool E) override { MainEnabled = E; }
    void MenuDriveClick() override {
        Calls.push_back("opendrive");
        DialogUp = DialogOnOpen;
    }
    void MenuHelpTopicClick() override { Calls.push_back("help"); }
    bool DriveDialogShown() const override { return DialogUp; }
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
    TWelcomeChoice Make(bool Extended) {
        TWelcomeChoice w(Main, [this](const std::vector<std::string>& a) {
            Launched.push_back(a);
            return true;
        }, Extended);
        w.MailReaderProgram = "/opt/rec/velmora";
        w.Language = "de";
        w.HideWindow = [this] { Hidden = true; };
        return w;
    }
};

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
        // The drive dialog was cancelled: an opening without a drive changes nothing.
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
        Main.DialogUp = false;
        w.ContinueStartChoice();
        EXPECT_EQ(Main.Calls, (std::vector<std::string>{"opendrive", "root"}));
        EXPECT_TRUE(Main.MainEnabled);
        if (c.Starts) {
            ASSERT_EQ(Launched.size(), 1u);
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
    w.Choose(C::SearchMail);
    EXPECT_EQ(w.StartChoice, C::None);
    EXPECT_TRUE(Main.Calls.empty());
    w.StartChoice = C::SearchMail;
    w.ContinueStartChoice();
    EXPECT_TRUE(Launched.empty());
}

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
    for (TWelcomeChoice* w : {&pro, &std_}) w->Finished = [&seq](bool EnableMain) { seq.StepClosed(EnableMain); };
    seq.Run({[&] { opened.push_back("pro"), pro.Execute(); }, [&] { opened.push_back("std"), std_.Execute(); }},
            [&] {
                allClosed = true;
                Main.SetMainEnabled(true);
            });
    EXPECT_EQ(opened, std::vector<std::string>{"pro"});
    pro.Skip();
    EXPECT_EQ(opened, (std::vector<std::string>{"pro", "std"}));
    EXPECT_FALSE(Main.MainEnabled);
    EXPECT_FALSE(allClosed);
    std_.Skip();
    EXPECT_TRUE(allClosed);
    EXPECT_TRUE(Main.MainEnabled);
    EXPECT_FALSE(seq.Running());

    // The last dialog hands over to the drive dialog: that one enables the window.
    allClosed = false;
    Main.DialogOnOpen = true;
    seq.Run({[&] { std_.Execute(); }}, [&] { allClosed = true; });
    std_.Choose(C::RecoverDeleted);
    EXPECT_FALSE(allClosed);
    EXPECT_FALSE(Main.MainEnabled);
}

}  // namespace
}  // namespace rec
