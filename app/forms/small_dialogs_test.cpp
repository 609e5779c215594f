/*
 * Checks the splash, the exit dialog, the version text and the language chooser without a user, a
 * real clock or a real shutdown. Time and the command starter are replaced by lambdas, and a
 * scripted user interface answers the modal dialogs: each AnswerModal callback plays the user for
 * the Execute that follows it. Tests that create widgets call ui::TestApplication first.
 */
#include "app/forms/small_dialogs.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QListWidget>
#include <QRadioButton>

#include "foundation/translation.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"

namespace rec {
namespace {

TEST(Splash, StaysUpTheMinimumTimeOnAFakeClock) {
    // A fast start: the wait runs until the clock has reached 5000 ms past the showing.
    uint64_t now = 1000;
    int pauses = 0;
    // Each pause moves the clock by 7 ms, so 715 pauses bring it from 1000 to 6005, the first
    // value not below 6000.
    WaitForSplashMinimum(1000, 5000, [&] { return now; }, [&] {
        ++pauses;
        now += 7;
    });
    EXPECT_GE(now, 6000u);
    EXPECT_LT(now, 6007u);
    EXPECT_GT(pauses, 700);
    // A slow start that took longer does not wait further.
    now = 7000;
    pauses = 0;
    WaitForSplashMinimum(1000, 5000, [&] { return now; }, [&] { ++pauses; });
    EXPECT_EQ(pauses, 0);
}

// With width 300 and four steps the right edge goes through 72, 146, 220 and 294; the height of
// 100 puts the bar at rows 95 to 97.
TEST(Splash, TheBarGrowsToTheRightEdge) {
    ui::TestApplication();
    QPixmap picture(300, 100);
    TSplashDialog splash(picture, 0x0000FF);
    EXPECT_EQ(splash.size(), QSize(300, 100));
    splash.StepCount = 4;
    EXPECT_TRUE(splash.BarRect().isEmpty());
    int last = 0;
    for (int i = 1; i <= 4; ++i) {
        splash.StepProgress();
        const QRect r = splash.BarRect();
        EXPECT_EQ(r.left(), 2);
        EXPECT_EQ(r.top(), 95);
        EXPECT_EQ(r.bottom(), 97);
        EXPECT_GT(r.right(), last);
        last = r.right();
    }
    EXPECT_EQ(last, 300 - 6);
    splash.StepProgress();  // a step too many stays at the edge
    EXPECT_EQ(splash.BarRect().right(), last);
}

TEST(ExitDialog, RebootShutdownCancelAndF10) {
    ui::TestApplication();
    ui::TScriptedUserInterface script;
    TFormExitApp dialog;
    std::vector<std::vector<std::string>> started;
    bool startWorks = true;
    // Records the command instead of running it; without this the default Run would really reboot
    // or power off the machine.
    dialog.Run = [&](const std::vector<std::string>& Args) {
        started.push_back(Args);
        return startWorks;
    };
    script.AnswerModal([&](QDialog&) {
        dialog.RadioReboot->setChecked(true);
        ui::Click(dialog, "ButtonOk");
    });
    EXPECT_TRUE(dialog.Execute());
    script.AnswerModal([&](QDialog&) {
        dialog.RadioShutdown->setChecked(true);
        ui::Click(dialog, "ButtonOk");
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"systemctl", "reboot"}, {"systemctl", "poweroff"}}));

    script.AnswerModal([&](QDialog&) { ui::Click(dialog, "ButtonCancel"); });
    EXPECT_FALSE(dialog.Execute()) << "Cancel keeps the program open";
    startWorks = false;
    // Neither radio button is touched here, since only the failing start matters.
    script.AnswerModal([&](QDialog&) { ui::Click(dialog, "ButtonOk"); });
    EXPECT_FALSE(dialog.Execute()) << "a command that does not start keeps it open";
    // Drops the earlier commands, so that the last check sees only what F10 started.
    started.clear();
    script.AnswerModal([&](QDialog&) {
        // Sent straight to the dialog, so the test does not depend on which widget has the focus.
        QKeyEvent f10(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &f10);
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_TRUE(dialog.ForceClose);
    EXPECT_TRUE(started.empty()) << "F10 closes without starting anything";
}

TEST(AboutDialog, VersionLine) {
    EXPECT_EQ(TAboutDialog::VersionLine(true, true, "2.1", "77"), "2.1 (build 77)");
    EXPECT_EQ(TAboutDialog::VersionLine(true, false, "2.1", "77"), "2.1");
    EXPECT_EQ(TAboutDialog::VersionLine(false, true, "2.1", "77"), "(build 77)");
    EXPECT_EQ(TAboutDialog::VersionLine(false, false, "2.1", "77"), "");
}

// The display names are deliberately not in alphabetical order, so a sorted row and a language
// index differ. The markup in one native name must come through as plain characters.
struct TLanguages {
    TLanguages() {
        const struct {
            const char* Display;
            const char* Native;
        } langs[] = {{"German", "Deutsch"}, {"English", "English"}, {"Japanese", "<b>Nihongo</b>"}};
        for (const auto& l : langs) {
            TLanguageRecord r;
            r.Info.dname = l.Display;
            r.Info.langNameNative = l.Native;
            T.Languages.push_back(r);
        }
    }
    TTranslation T;
};

TEST(LanguageDialog, NativeNamesShownDisplayNamePreselects) {
    TLanguages l;
    // Starts at a value LanguageChoices never gives here, which shows that it is set.
    int pre = -2;
    auto list = LanguageChoices(l.T, true, "Japanese", pre);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Text, "Deutsch");
    EXPECT_EQ(list[2].Text, "<b>Nihongo</b>");
    EXPECT_EQ(pre, 2) << "compared with the display name";
    list = LanguageChoices(l.T, false, "Nihongo", pre);
    EXPECT_EQ(list[0].Text, "German");
    EXPECT_EQ(pre, -1);
    list = LanguageChoices(l.T, false, "english", pre);
    EXPECT_EQ(pre, -1) << "the comparison is exact";
}

TEST(LanguageDialog, OkGivesTheChosenIndexAndCancelNothing) {
    ui::TestApplication();
    TLanguages l;
    // The global points at a local object, so it is set back to null before the test ends.
    Translation = &l.T;
    ui::TScriptedUserInterface script;
    TLanguageDialog dialog;
    script.AnswerModal([&](QDialog&) {
        // Sorted by text; the item carries its language's index.
        ASSERT_EQ(dialog.ListBox1->count(), 3);
        EXPECT_EQ(dialog.ListBox1->item(0)->text(), "English");
        // The display names sort as English, German, Japanese; row 1 is German, whose language
        // index is 0.
        dialog.ListBox1->setCurrentRow(1);  // "German"
        ui::Click(dialog, "ButtonOK");
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.SelectedIndex, 0);
    script.AnswerModal([&](QDialog&) {
        dialog.ListBox1->setCurrentRow(0);
        ui::Click(dialog, "ButtonCancel");
    });
    EXPECT_FALSE(dialog.Execute()) << "Cancel is no choice, even with an item selected";
    // The first run left 0 here, so this also shows that Execute resets the index.
    EXPECT_EQ(dialog.SelectedIndex, -1);
    Translation = nullptr;
}

}  // namespace
}  // namespace rec
