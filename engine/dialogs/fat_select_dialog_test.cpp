/*
 * Drives TFATSelectDialog through a subclass whose ShowChoice records what it was given and
 * returns a scripted index, so no window is needed.
 */
#include "engine/dialogs/fat_select_dialog.h"

#include <gtest/gtest.h>

namespace rec {
namespace {

class TScriptedFATSelect : public TFATSelectDialog {
public:
    int Answer = -1;
    std::vector<std::string> Shown;
    // Starts at -2, which is neither an item nor the -1 of Cancel, so a ShowChoice that was not
    // called would show.
    int Preselected = -2;

protected:
    int ShowChoice(const std::vector<std::string>& Items, int Selected) override {
        Shown = Items;
        Preselected = Selected;
        return Answer;
    }
};

TEST(FATSelectDialog, ListsNoFATThenEachCopyAndTakesTheChoice) {
    TScriptedFATSelect d;
    d.NumFATs = 2;
    d.FATNo = 1;
    d.Answer = 2;
    EXPECT_TRUE(d.Execute());
    EXPECT_EQ(d.Shown, (std::vector<std::string>{"no FAT (consecutive)", "FAT 1", "FAT 2"}));
    EXPECT_EQ(d.Preselected, 1);
    EXPECT_EQ(d.FATNo, 2);
    d.Answer = 0;
    EXPECT_TRUE(d.Execute());
    EXPECT_EQ(d.FATNo, 0);

    // Without FAT copies only item 0 remains, and it can still be chosen.
    d.NumFATs = 0;
    d.Answer = 0;
    EXPECT_TRUE(d.Execute());
    EXPECT_EQ(d.Shown, (std::vector<std::string>{"no FAT (consecutive)"}));
}

TEST(FATSelectDialog, CancelKeepsThePresetCopy) {
    TScriptedFATSelect d;
    d.NumFATs = 2;
    d.FATNo = 2;
    d.Answer = -1;
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(d.FATNo, 2);
}

}  // namespace
}  // namespace rec
