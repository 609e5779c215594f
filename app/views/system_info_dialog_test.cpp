/*
 * Checks the size and colour texts, the filling of the system dialog, and how the item dialog
 * checks and reads back its fields. Dialogs run through a scripted interface: the callback given
 * to AnswerModal plays the user while the dialog is open and clicks a button. It runs inside
 * ShowSystemInfo() or Execute(), so results needed afterwards leave it through captured locals.
 */
#include "app/views/system_info_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include "foundation/message_box.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"

namespace rec {
namespace {

TEST(SystemInfoDialog, SizesAndColoursUseWideArithmetic) {
    // Shifting by 20 turns MB into bytes, and by 40 TB into bytes. 1023 MB lies just below the
    // change to GB.
    struct Case {
        uint64_t Bytes;
        const char* Text;
    } sizes[] = {
        {500ull << 20, "500.00 MB"},
        {2048ull << 20, "2.00 GB"},
        {1023ull << 20, "1,023.00 MB"},
        {4ull << 40, "4,096.00 GB"},  // beyond what 32-bit cluster arithmetic holds
        {0, "0.00 MB"},
    };
    for (const Case& c : sizes) EXPECT_EQ(DriveSizeText(c.Bytes), c.Text) << c.Bytes;
    EXPECT_EQ(DisplayText(1920, 1080, 24), "1920x1080, 24-bits(16777216 colors)");
    // 2^32 is the first colour count that 32 bits cannot hold.
    EXPECT_EQ(DisplayText(1920, 1080, 32), "1920x1080, 32-bits(4294967296 colors)");
    // Depth 64 is the first that takes the floating-point branch.
    EXPECT_EQ(DisplayText(800, 600, 64), "800x600, 64-bits(18446744073709551616 colors)");
}

TEST(SystemInfoDialog, FillsTheFourPages) {
    ui::TestApplication();
    ui::TScriptedUserInterface script;
    bool filled = false;
    script.AnswerModal([&](QDialog& d) {
        // ShowSystemInfo() creates its dialog itself, so this reference is the only way to its
        // lists; the cast holds because it runs no other type.
        auto& dialog = static_cast<TDialogSystemInfo&>(d);
        // Processor count, name, identifier and memory are always added, which makes four rows.
        // Display and frequency depend on the machine, so the test asks for a minimum. The number
        // of drives is not checked.
        filled = dialog.ListView1->topLevelItemCount() >= 4 && dialog.ListView2->topLevelItemCount() >= 3 &&
                 dialog.ListView4->topLevelItemCount() > 0;
        EXPECT_EQ(dialog.ListView1->topLevelItem(0)->text(0).toStdString(), "Number of processors:");
        EXPECT_EQ(dialog.ListView3->headerItem()->text(2).toStdString(), "Total size");
        ui::Click(d, "Button1");
    });
    EXPECT_TRUE(ShowSystemInfo());
    // Also proves that the callback ran at all.
    EXPECT_TRUE(filled);
    // Shown again, each list starts empty.
    TDialogSystemInfo dialog;
    dialog.FillLists();
    const int rows = dialog.ListView4->topLevelItemCount();
    dialog.FillLists();
    EXPECT_EQ(dialog.ListView4->topLevelItemCount(), rows);
}

TEST(ItemPropertiesDialog, ShowsTheFieldsAskedForAndReadsThemBack) {
    ui::TestApplication();
    ui::TScriptedUserInterface script;
    TItemPropertiesDialog dialog;
    dialog.ItemName = "<b>found</b>.txt";
    // Larger than 2^32, so a size cut to 32 bits would show.
    dialog.ItemSize = 5000000000ull;
    dialog.Cluster = 7;
    dialog.MFTIndex = 9;
    dialog.RawSector = 123;
    script.AnswerModal([&](QDialog& d) {
        EXPECT_TRUE(dialog.EditCluster->isVisible());
        EXPECT_FALSE(dialog.EditMFTindex->isVisible());
        EXPECT_FALSE(dialog.EditRawSec->isVisible());
        EXPECT_EQ(dialog.EditSize->text().toStdString(), "5000000000");
        dialog.EditName->setText("renamed.txt");
        // The largest cluster that fits, with blanks around it that are trimmed before reading.
        dialog.EditCluster->setText(" 4294967295 ");
        dialog.EditRawSec->setText("junk");  // hidden: not read, not checked
        ui::Click(d, "ButtonOK");
    });
    ASSERT_TRUE(dialog.Execute(true, false, false));
    EXPECT_EQ(dialog.ItemName, "renamed.txt");
    EXPECT_EQ(dialog.Cluster, 4294967295u);
    EXPECT_EQ(dialog.ItemSize, 5000000000ull);
    // The hidden edit held "junk", yet the field keeps its value and OK was not refused.
    EXPECT_EQ(dialog.RawSector, 123u);

    script.AnswerModal([&](QDialog& d) {
        EXPECT_TRUE(dialog.EditMFTindex->isVisible() && dialog.EditMFTsector->isVisible());
        // The edit changes but Cancel follows, so the name from the first run must remain.
        dialog.EditName->setText("cancelled");
        ui::Click(d, "ButtonCancel");
    });
    EXPECT_FALSE(dialog.Execute(false, true, false));
    EXPECT_EQ(dialog.ItemName, "renamed.txt");
}

// A number that is not one, or does not fit its field, is refused with a
// message naming the field: OK leaves the dialog open and nothing is taken
// (a cluster of 2^32 + 5 is never cut to 5).
TEST(ItemPropertiesDialog, OkRefusesNumbersThatDoNotFitTheirField) {
    ui::TestApplication();
    // Each row puts one bad text into one field: too large for 32 or for 64 bits, a trailing
    // letter, a sign, or nothing at all.
    const struct {
        const char* Field;
        const char* Text;
        const char* Named;
    } cases[] = {{"EditCluster", "4294967301", "Cluster"}, {"EditSize", "12x", "Size"},
                 {"EditSize", "-1", "Size"},               {"EditSize", "", "Size"},
                 {"EditMFTindex", "18446744073709551616", "MFT entry"}, {"EditMFTsector", "+4", "MFT entry sector"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Field) + " '" + c.Text + "'");
        ui::TScriptedUserInterface script;
        TItemPropertiesDialog dialog;
        dialog.ItemName = "a.txt";
        dialog.ItemSize = 10;
        dialog.Cluster = 7;
        dialog.MFTIndex = 9;
        dialog.MFTSector = 11;
        bool stayedOpen = false;
        // Set up before the dialog runs, because accept() opens the message while the click on OK
        // is still being handled.
        script.AnswerMessage(IDOK);
        script.AnswerModal([&](QDialog& d) {
            // A good new name beside the bad number: it must not be taken either.
            dialog.EditName->setText("b.txt");
            d.findChild<QLineEdit*>(c.Field)->setText(c.Text);
            ui::Click(d, "ButtonOK");
            // Read while the dialog is still running, since afterwards it would be too late to
            // tell. The callback then returns without closing the dialog, and Execute() reports
            // false.
            stayedOpen = d.isVisible();
        });
        EXPECT_FALSE(dialog.Execute(true, true, false));
        EXPECT_TRUE(stayedOpen);
        // Asserted rather than expected, because the next line reads the first message.
        ASSERT_EQ(script.Messages.size(), 1u);
        EXPECT_NE(script.Messages[0].Text.find(c.Named), std::string::npos) << script.Messages[0].Text;
        EXPECT_EQ(dialog.ItemName, "a.txt");
        EXPECT_EQ(dialog.ItemSize, 10u);
        EXPECT_EQ(dialog.Cluster, 7u);
        EXPECT_EQ(dialog.MFTIndex, 9u);
        EXPECT_EQ(dialog.MFTSector, 11u);
    }
}

}  // namespace
}  // namespace rec
