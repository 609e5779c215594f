// The sector range chooser, the drive information window and the bad-sector
// table: the validity rules, the bar and edit handlers at the edges of 64-bit
// ranges and of tiny devices, and the device changed only on OK.
#include "app/forms/sector_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTreeWidget>

#include "engine/devices/local_device.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"

namespace rec {
namespace {

// A megabyte here is 1024 * 1024 bytes and a gigabyte 1024 of those, but the unit changes at 1000
// MB. So 2048000 sectors of 512 bytes, which are 1000 MB, show as 1000 / 1024 = 0.98 GB.
TEST(SectorText, MegabytesAndGigabytes) {
    EXPECT_EQ(MegabyteText(2048000ull * 512), "0.98 GB");  // exactly 1000 MB is not below 1000
    EXPECT_EQ(MegabyteText(1000000ull * 512), "488.28 MB");
    EXPECT_EQ(MegabyteText(4000000ull * 512), "1.91 GB");
    EXPECT_EQ(MegabyteText(0), "0.00 MB");
    // The whole 64-bit range holds 2^64 sectors, so the count itself overflows before any
    // multiplication; the answer must stay at the maximum and not wrap to 0.
    EXPECT_EQ(RangeBytes(0, UINT64_MAX, 512), UINT64_MAX);
    // Both ends count, so this is 2 * 4096 bytes. Turning each end into a byte offset first would
    // overflow, since 2^62 * 4096 is 2^74.
    EXPECT_EQ(RangeBytes(1ull << 62, (1ull << 62) + 1, 4096), 8192u);
    EXPECT_EQ(RangeBytes(5, 4, 512), 0u);
}

TEST(SectorText, StrictDecimals) {
    struct Case {
        const char* Text;
        bool Ok;
        uint64_t Value;
    } cases[] = {{"0", true, 0},         {"18446744073709551615", true, UINT64_MAX},
                 {"18446744073709551616", false, 0}, {"", false, 0}, {"12a", false, 0}, {"-1", false, 0},
                 {" 5", false, 0},        {"5 ", false, 0},          {"+5", false, 0}};
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a parser that returned true for "0" without
        // storing the result would be caught.
        uint64_t v = 7;
        EXPECT_EQ(ParseDecimal64(c.Text, v), c.Ok) << c.Text;
        // After a refusal the content of the value is left open; only the return value counts.
        if (c.Ok) {
            EXPECT_EQ(v, c.Value) << c.Text;
        }
    }
}

class SectorDialogTest : public ::testing::Test {
protected:
    // The three fields must be in place before FormActivate runs, because it takes the controls'
    // starting values from them.
    void Set(uint64_t Device, uint64_t Start, uint64_t End) {
        D.DeviceSectors = Device;
        D.RangeStart = Start;
        D.RangeEnd = End;
        D.FormActivate();
    }
    // Members are built in declaration order, so this must stay above the dialog: a Qt widget
    // needs an existing application. The comma expression makes the call and stores a plain 0.
    int FApp = (ui::TestApplication(), 0);  // before the dialog
    TSectorDialog D;
};

TEST_F(SectorDialogTest, ValidityRule) {
    Set(1000, 100, 900);
    // Covers both limits (100 and 900 pass, 99 and 901 fail), the shortest range of two
    // neighbouring sectors, and 0..999, which fits the device but not the allowed range.
    struct Case {
        uint64_t S, E;
        bool Ok;
    } cases[] = {{100, 900, true}, {100, 101, true}, {500, 500, false}, {600, 500, false},
                 {99, 500, false}, {100, 901, false}, {0, 999, false},  {UINT64_MAX, 900, false}};
    for (const Case& c : cases) EXPECT_EQ(D.Accepts(c.S, c.E), c.Ok) << c.S << ".." << c.E;
    // A range past the device is cut to it.
    Set(1000, 0, 5000);
    // The last sector of a 1000-sector device is 999, so a RangeEnd of 5000 becomes 999 and sector
    // 1000 is refused.
    EXPECT_EQ(D.GetEndSector(), 999u);
    EXPECT_FALSE(D.Accepts(0, 1000));
}

TEST_F(SectorDialogTest, TinyDevicesNeverDivideAndOneSectorCannotBeChosen) {
    // Positions are spread over DeviceSectors - 1, which is zero for one sector and wraps for
    // none, so both sizes need their own answer.
    for (uint64_t sectors : {0ull, 1ull}) {
        Set(sectors, 0, 0);
        EXPECT_EQ(D.PositionOf(0), 0);
        EXPECT_EQ(D.SectorAt(100), 0u);
        EXPECT_FALSE(D.Accepts(0, 0));
        EXPECT_FALSE(D.TrackBarEndSecChanging(100));
    }
    // Two sectors are the least that can form a range, with sector 1 at the far end of the bar.
    Set(2, 0, 1);
    EXPECT_TRUE(D.Accepts(0, 1));
    EXPECT_EQ(D.PositionOf(1), 100);
}

TEST_F(SectorDialogTest, BarsSnapAtTheEndsAndRefuseBadPositions) {
    // With 1001 sectors the last is 1000, so each of the 100 steps is worth 10 sectors and the
    // expected values are easy to follow.
    Set(1001, 0, 1000);
    // Position 2 would be sector 20 by plain scaling, but so close to the end it counts as sector
    // 0.
    EXPECT_TRUE(D.TrackBarStartSecChanging(2));
    EXPECT_EQ(D.GetStartSector(), 0u);
    // Likewise 98 gives the last sector instead of 980, and the bar itself moves on to 100.
    EXPECT_TRUE(D.TrackBarEndSecChanging(98));
    EXPECT_EQ(D.GetEndSector(), 1000u);
    EXPECT_EQ(D.TrackBarEndSec->value(), 100);
    EXPECT_TRUE(D.TrackBarStartSecChanging(40));
    EXPECT_EQ(D.GetStartSector(), 400u);
    EXPECT_TRUE(D.TrackBarEndSecChanging(60));
    // The end cannot pass below the start: the bar goes back.
    EXPECT_FALSE(D.TrackBarEndSecChanging(30));
    // Position 30 means sector 300, below the start at 400, so bar and edit both keep the last
    // accepted pair, 60 and 600.
    EXPECT_EQ(D.TrackBarEndSec->value(), 60);
    EXPECT_EQ(D.GetEndSector(), 600u);
}

TEST_F(SectorDialogTest, EditsTakeValid64BitValuesAndRevertOthers) {
    // Limits above 32 bits, so a value cut to 32 bits anywhere on the way would show.
    const uint64_t big = 1ull << 40;
    Set(big, 1ull << 33, big - 1);
    D.EditStartSec->setText("8589934593");  // (1 << 33) + 1
    D.EditStartSecChange();
    EXPECT_EQ(D.LastStartSector, (1ull << 33) + 1);
    D.EditEndSec->setText("99999999999999999999");  // more than 64 bits
    D.EditEndSecChange();
    EXPECT_EQ(D.EditEndSec->text().toStdString(), std::to_string(big - 1));
    // A well-formed number can still be refused: 5 lies below RangeStart, so the edit returns to
    // the last accepted end.
    D.EditEndSec->setText("5");
    D.EditEndSecChange();
    EXPECT_EQ(D.GetEndSector(), big - 1);
    // Nearly 2^40 sectors of 512 bytes are about 520192 GB, so the size must be worked out in 64
    // bits too.
    EXPECT_NE(D.LabelSize->text().toStdString().find("GB"), std::string::npos);
}

TEST_F(SectorDialogTest, OkOnlyWithAValidRange) {
    ui::TScriptedUserInterface script;
    D.DeviceSectors = 100;
    D.RangeStart = 10;
    D.RangeEnd = 10;  // one sector: never a range
    // The callback plays the user while Execute has the dialog open. With both limits at 10 no
    // start can be below the end, so OK cannot succeed.
    script.AnswerModal([&](QDialog&) { ui::Click(D, "OKBtn"); });
    EXPECT_FALSE(D.Execute());
    D.RangeEnd = 50;
    script.AnswerModal([&](QDialog&) {
        // Typed past each other: OK leaves the dialog open with the last valid range.
        D.EditStartSec->setText("40");
        // Each number alone lies inside 10..50; only the pair breaks the rule, which OK has to
        // notice without the edit handlers being called here.
        D.EditEndSec->setText("20");
        ui::Click(D, "OKBtn");
        EXPECT_TRUE(D.isVisible());
        EXPECT_EQ(D.GetStartSector(), 10u);
        EXPECT_EQ(D.GetEndSector(), 50u);
        D.EditStartSec->setText("20");
        D.EditStartSecChange();
        // 20..50 is valid, so this click closes the dialog and Execute returns true.
        ui::Click(D, "OKBtn");
    });
    EXPECT_TRUE(D.Execute());
    EXPECT_EQ(D.GetStartSector(), 20u);
    EXPECT_EQ(D.GetEndSector(), 50u);
}

TEST(DriveInfoDialog, ShowsTheStoredGeometry) {
    ui::TestApplication();
    TLocalDevice d;
    // Looks like markup, to show that the name reaches the edit as plain text, unchanged.
    d.Name = "<img src=x>";
    d.TracksPerHead = 1024;
    d.Heads = 255;
    d.SectorsPerTrack = 63;
    // More than 32 bits, and not the product of the geometry above (1024 * 255 * 63 = 16450560):
    // the stored total is shown, not a computed one.
    d.TotalSec = 1ull << 33;
    d.BytesPerSec = 4096;
    TDriveInfoDialog dialog;
    dialog.Fill(d);
    EXPECT_EQ(dialog.EditName->text().toStdString(), d.Name);
    EXPECT_EQ(dialog.EditCyl->text().toStdString(), "1024");
    EXPECT_EQ(dialog.EditHeads->text().toStdString(), "255");
    EXPECT_EQ(dialog.EditSecPerTrk->text().toStdString(), "63");
    EXPECT_EQ(dialog.EditSectors->text().toStdString(), "8589934592");
    EXPECT_EQ(dialog.EditBytesPerSec->text().toStdString(), "4096");
}

TEST(BadSecDialog, RowsParsedStrictly) {
    // Unlike the range chooser, a row may cover a single sector, so 0..0 passes. The upper limit
    // is 2^63 - 1, the largest signed 64-bit value; one more is refused.
    struct Case {
        const char* From;
        const char* To;
        bool Ok;
    } cases[] = {{"0", "0", true},   {"100", "50", false}, {"-1", "5", false}, {"12a", "20", false},
                 {"", "5", false},   {"5", "", false},     {"9223372036854775807", "9223372036854775807", true},
                 {"1", "9223372036854775808", false}};
    for (const Case& c : cases) {
        TBadSectorRange r;
        EXPECT_EQ(ParseBadSectorRange(c.From, c.To, r), c.Ok) << c.From << ".." << c.To;
    }
}

TEST(BadSecDialog, OkReplacesTheTableCancelKeepsIt) {
    ui::TestApplication();
    ui::TScriptedUserInterface script;
    TImageFileDevice d;
    d.Name = "disk";
    d.BadSectors = {{5, 9}};
    d.RecordBadSectors = 0;
    TBadSecDialog dialog;
    // No modal answer is prepared yet, so Execute has to return before it shows a window.
    EXPECT_FALSE(dialog.Execute());  // no device
    dialog.Device = &d;
    // The first run changes both the table and the check box, then cancels through Button4;
    // neither change may reach the device.
    script.AnswerModal([&](QDialog&) {
        dialog.EditFrom->setText("100");
        dialog.EditTo->setText("200");
        ui::Click(dialog, "Button1");
        dialog.CheckBoxAddBadSecAutomatically->setChecked(true);
        ui::Click(dialog, "Button4");
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(d.BadSectors, (std::vector<TBadSectorRange>{{5, 9}}));
    EXPECT_EQ(d.RecordBadSectors, 0);

    script.AnswerModal([&](QDialog&) {
        // The window is filled again from the device on each run, so the row added before the
        // cancel is gone and only 5..9 is left.
        ASSERT_EQ(dialog.XTreeBadSec->topLevelItemCount(), 1);
        dialog.EditFrom->setText("100");
        dialog.EditTo->setText("50");
        ui::Click(dialog, "Button1");  // not a range: no row
        // The refused click left "100" in EditFrom, so correcting the other edit is enough to add
        // 100..200.
        dialog.EditTo->setText("200");
        ui::Click(dialog, "Button1");
        // A row edited into something invalid is dropped on OK.
        new QTreeWidgetItem(dialog.XTreeBadSec, {"7x", "8"});
        dialog.CheckBoxAddBadSecAutomatically->setChecked(true);
        ui::Click(dialog, "OKBtn");
    });
    EXPECT_TRUE(dialog.Execute());
    // The unreadable row is left out without stopping OK, and the valid rows keep their order.
    EXPECT_EQ(d.BadSectors, (std::vector<TBadSectorRange>{{5, 9}, {100, 200}}));
    EXPECT_EQ(d.RecordBadSectors, 1);
}

}  // namespace
}  // namespace rec
