/*
 * Runs the FAT choice twice through a script: the first run picks another copy and accepts, the
 * second picks an entry and cancels. Values seen inside the dialog are stored and checked after
 * Execute returns.
 */
#include "app/views/fat_select_window.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"

namespace rec {
namespace {

TEST(FATSelectWindow, ShowsTheCopiesAndReturnsTheChosenOne) {
    ui::TestApplication();
    TFATSelectWindow window;
    ui::TScriptedUserInterface script;
    QStringList shown;
    // A combo box reports -1 for no selection, so -2 would show that the answer never ran.
    int preselected = -2;
    script.AnswerModal([&](QDialog& d) {
        for (int i = 0; i < window.ComboBoxFAT->count(); ++i) shown << window.ComboBoxFAT->itemText(i);
        preselected = window.ComboBoxFAT->currentIndex();
        window.ComboBoxFAT->setCurrentIndex(2);
        ui::Click(d, "Button1");
    });
    script.AnswerModal([&](QDialog& d) {
        // The choice is changed before Cancel, so FATNo staying 2 proves that the change is
        // dropped.
        window.ComboBoxFAT->setCurrentIndex(0);
        ui::Click(d, "Button2");
    });
    window.NumFATs = 2;
    window.FATNo = 1;
    EXPECT_TRUE(window.Execute());
    EXPECT_EQ(shown, (QStringList{"no FAT (consecutive)", "FAT 1", "FAT 2"}));
    EXPECT_EQ(preselected, 1);
    EXPECT_EQ(window.FATNo, 2);
    EXPECT_FALSE(window.Execute());  // Cancel
    EXPECT_EQ(window.FATNo, 2);
    EXPECT_EQ(window.windowTitle(), "Select FAT");
    EXPECT_EQ(script.ModalRuns, (std::vector<std::string>{"FATSelectDialog", "FATSelectDialog"}));
}

}  // namespace
}  // namespace rec
