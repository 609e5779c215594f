// The options window: every option shown and copied back unchanged, changed
// values taken on OK and kept on Cancel, the FAT copy only with a FAT drive
// and a valid choice, the mask list.
#include "app/forms/options_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>

#include "foundation/options.h"
#include "foundation/testing_temp_dir.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"

namespace rec {
namespace {

// Every field the window edits, for comparing two options objects.
auto Fields(const TOptions& O) {
    // make_tuple copies the values, so a result works as a snapshot that later changes to O do not
    // touch. A new option in the window has to be added here too, or the comparisons would not
    // notice it.
    return std::make_tuple(O.PhysDriveAccess, O.LogDriveAccess, O.EnableWinErrorMsg, O.EnableCache,
                           O.SkipWizardOnStart, O.UseSystemIcons, O.ShowLostDrives, O.ShowRebuiltDrives,
                           O.IgnoreAllErrors, O.MountBadDrives, O.FindFATData, O.FindNTFSData, O.FindLostFiles,
                           O.FindMPEGAudio, O.FindMPEGVideo, O.FindOfficeFiles, O.AnalyseZipFiles,
                           O.limitLostMaxSize, O.limitLostMinSize, O.skipBadClus, O.UseClusBitmap,
                           O.AutoRenameDuplicates, O.RebuildFolderStruc, O.FindFilesMask, O.allowSavingOnSameDevice,
                           O.RecoverOriginalTimeStamps, O.RecoverOriginalAttributes, O.FindZeroSizeFiles,
                           O.FileListFont.Name, O.FileListFont.Size, O.LostMaxSize, O.LostMinSize, O.DeletedChar,
                           O.FilesMask, O.useFAT);
}

// Members are built in the order they are declared, and that order matters: the application object
// has to exist before Dialog, as Qt cannot create widgets without one.
class OptionsDialogTest : public ::testing::Test {
protected:
    // ButtonSaveClick really calls Save(), so the user configuration directory is pointed into
    // Temp before a test body runs.
    OptionsDialogTest() { ::setenv("XDG_CONFIG_HOME", (Temp / "config").c_str(), 1); }
    test_support::TTempDir Temp;
    // The comma expression is there for its first half, the call that sets up the application; the
    // stored 0 has no use.
    int FApp = (ui::TestApplication(), 0);
    TOptionsDialog Dialog;
    ui::TScriptedUserInterface Script;
};

// Sends two objects through Fill and TransferOptions using the same window, so the second pass
// also shows that nothing of the first is left in the controls.
TEST_F(OptionsDialogTest, EveryOptionMakesTheRoundTrip) {
    TOptions defaults;
    TOptions changed;
    // Every Boolean the other way, odd values elsewhere.
    changed.PhysDriveAccess[0] = changed.PhysDriveAccess[255] = true;
    changed.LogDriveAccess = !changed.LogDriveAccess;
    // Flipped rather than set, so each value differs from its default whatever that default is.
    for (bool* b : {&changed.EnableWinErrorMsg, &changed.EnableCache, &changed.SkipWizardOnStart,
                    &changed.UseSystemIcons, &changed.ShowLostDrives, &changed.ShowRebuiltDrives,
                    &changed.IgnoreAllErrors, &changed.MountBadDrives, &changed.FindFATData, &changed.FindNTFSData,
                    &changed.FindLostFiles, &changed.FindMPEGAudio, &changed.FindMPEGVideo, &changed.FindOfficeFiles,
                    &changed.AnalyseZipFiles, &changed.limitLostMaxSize, &changed.limitLostMinSize,
                    &changed.skipBadClus, &changed.UseClusBitmap, &changed.AutoRenameDuplicates,
                    &changed.RebuildFolderStruc, &changed.FindFilesMask, &changed.allowSavingOnSameDevice,
                    &changed.RecoverOriginalTimeStamps, &changed.RecoverOriginalAttributes,
                    &changed.FindZeroSizeFiles})
        *b = !*b;
    // The upper end of the spin box range, which a smaller range would cut off.
    changed.LostMaxSize = 2147483647;
    changed.LostMinSize = 1;
    changed.DeletedChar = u'\u00e9';
    changed.FilesMask = "*.AVI";
    changed.hasFAT = true;
    changed.numFATs = 2;
    changed.useFAT = 2;
    for (TOptions* o : {&defaults, &changed}) {
        TOptions copy = *o;
        Dialog.Fill(*o);
        // Starts from defaults, so in the second pass a field that TransferOptions skips keeps its
        // default and fails the comparison.
        TOptions back;
        back.hasFAT = o->hasFAT;
        // A marker that differs from the 2 expected with a FAT drive. Without one TransferOptions
        // must leave it alone, so the line after the transfer puts in the original value for the
        // comparison.
        back.useFAT = 7;
        Dialog.TransferOptions(back);
        if (!o->hasFAT) back.useFAT = o->useFAT;
        EXPECT_EQ(Fields(back), Fields(copy));
        EXPECT_EQ(back.FilesMaskList, TOptions::SplitMasks(copy.FilesMask));
    }
}

TEST_F(OptionsDialogTest, OkTakesCancelKeepsSaveStoresWithoutClosing) {
    TOptions o;
    o.hasFAT = true;
    o.numFATs = 2;
    o.useFAT = 1;
    // The answer runs inside ShowDialog, after Fill, so it changes controls that already show the
    // options. It has to be set up before the call.
    Script.AnswerModal([&](QDialog&) {
        Dialog.Check("CheckBoxEnableCache")->setChecked(!o.EnableCache);
        Dialog.ComboBoxFAT->setCurrentIndex(0);
        ui::Click(Dialog, "CancelBtn");
    });
    // Taken after the answer is set up but before it runs, so it holds the untouched values.
    const auto before = Fields(o);
    EXPECT_FALSE(Dialog.ShowDialog(o, opScanOptions));
    EXPECT_EQ(Fields(o), before);
    EXPECT_EQ(Dialog.PageControl1->currentWidget()->objectName().toStdString(), "TabSheetScanOptions");
    EXPECT_EQ(Dialog.ComboBoxFAT->count(), 3);  // no FAT, FAT 1, FAT 2

    Script.AnswerModal([&](QDialog&) {
        Dialog.ComboBoxFilesMask->setEditText("*.JPG; *.GIF;");
        // Index 2 is FAT 2, as index 0 stands for no FAT.
        Dialog.ComboBoxFAT->setCurrentIndex(2);
        ui::Click(Dialog, "ButtonSave");
        EXPECT_TRUE(Dialog.isVisible());
        EXPECT_EQ(o.FilesMask, "*.JPG; *.GIF;") << "Save takes the values at once";
        ui::Click(Dialog, "OKBtn");
    });
    // No start page is given, so the tab of the first run stays current.
    EXPECT_TRUE(Dialog.ShowDialog(o));
    EXPECT_EQ(o.useFAT, 2);
    // The mask text ended in a semicolon, which must not produce an empty third mask.
    EXPECT_EQ(o.FilesMaskList, (std::vector<std::string>{"*.JPG", "*.GIF"}));
}

// Covers the two cases in which useFAT must survive a transfer: no FAT drive at all, and a stored
// number beyond the copies listed.
TEST_F(OptionsDialogTest, TheFatCopyChangesOnlyWithAFatDriveAndAValidChoice) {
    TOptions o;
    o.hasFAT = false;
    o.useFAT = 1;
    Dialog.Fill(o);
    EXPECT_EQ(Dialog.ComboBoxFAT->count(), 0);
    EXPECT_FALSE(Dialog.ComboBoxFAT->isEnabled());
    Dialog.TransferOptions(o);
    EXPECT_EQ(o.useFAT, 1);

    // A FAT copy the drive does not have: nothing selected, nothing changed.
    o.hasFAT = true;
    // One copy gives two entries, indexes 0 and 1, so the stored 5 matches none of them.
    o.numFATs = 1;
    o.useFAT = 5;
    Dialog.Fill(o);
    EXPECT_EQ(Dialog.ComboBoxFAT->currentIndex(), -1);
    Dialog.TransferOptions(o);
    EXPECT_EQ(o.useFAT, 5);
    // Check all / Uncheck all cover all 257 rows.
    Dialog.SpeedButton1Click();
    Dialog.TransferOptions(o);
    EXPECT_TRUE(o.LogDriveAccess);
    // The last element belongs to row 256, which shows that the loop reaches the end of the tree.
    EXPECT_TRUE(o.PhysDriveAccess[255]);
    Dialog.SpeedButton2Click();
    Dialog.TransferOptions(o);
    EXPECT_FALSE(o.LogDriveAccess);
    EXPECT_FALSE(o.PhysDriveAccess[0]);
    EXPECT_EQ(Dialog.TreeAccessibility->topLevelItemCount(), 257);
}

}  // namespace
}  // namespace rec
