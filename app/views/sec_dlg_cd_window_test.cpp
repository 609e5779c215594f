/*
 * Drives the sector range window through two scripted runs on a disc with two data tracks. The
 * first run changes spin edits and track bars step by step and is accepted; the second switches to
 * the other track and is cancelled. Both scripts are queued before the first Execute and are used
 * in that order.
 */
#include "app/views/sec_dlg_cd_window.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QSlider>
#include <QSpinBox>

#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"

namespace rec {
namespace {

TEST(SecDlgCDWindow, ControlsFollowTheRulesAndOkGivesTheRange) {
    ui::TestApplication();
    TSecDlgCDWindow w;
    ui::TScriptedUserInterface script;
    w.TotalSec = 10000;
    w.ClearTracks();
    // The arguments are the first sector and the length, so the last sector is 1000 + 4000 - 1 =
    // 4999; for the track below it is 6000 + 2048 - 1 = 8047.
    w.AddTrack("Track 1 (Data)", 1000, 4000);
    w.AddTrack("Track 3 (Data)", 6000, 2048);
    w.SelectTrack(0);
    QStringList lines;
    script.AnswerModal([&](QDialog& d) {
        for (int i = 0; i < w.ListBoxTracks->count(); ++i) lines << w.ListBoxTracks->item(i)->text();
        EXPECT_TRUE(w.ListBoxTracks->isEnabled());
        EXPECT_EQ(w.GroupBox1->title(), "Start sector (min. 1000)");
        EXPECT_EQ(w.EditEndSec->maximum(), 4999);
        // Each row: what the user does, then what the controls show.
        const struct {
            QSpinBox* Spin;
            QSlider* Bar;
            int Value;
            int Start, End, StartBar, EndBar;
        } steps[] = {
            {w.EditStartSec, nullptr, 2000, 2000, 4999, 20, 50},
            {w.EditEndSec, nullptr, 1999, 2000, 4999, 20, 50},  // not above the start: back
            {w.EditEndSec, nullptr, 3000, 2000, 3000, 20, 30},
            {nullptr, w.TrackBarStartSec, 1, 2000, 3000, 20, 30},  // snaps to 0, before the track: back
            {nullptr, w.TrackBarStartSec, 25, 2500, 3000, 25, 30},
            {nullptr, w.TrackBarEndSec, 99, 2500, 3000, 25, 30},  // snaps to the end, after the track
        };
        // The steps build on each other, so their order matters: a refused change must leave the
        // values of the row before. With 10000 sectors in total, one track bar step stands for 100
        // of them, so sector 2000 shows as 20 and position 25 gives sector 2500.
        for (const auto& s : steps) {
            if (s.Spin) s.Spin->setValue(s.Value);
            if (s.Bar) s.Bar->setValue(s.Value);
            SCOPED_TRACE(s.Value);
            EXPECT_EQ(w.EditStartSec->value(), s.Start);
            EXPECT_EQ(w.EditEndSec->value(), s.End);
            EXPECT_EQ(w.TrackBarStartSec->value(), s.StartBar);
            EXPECT_EQ(w.TrackBarEndSec->value(), s.EndBar);
        }
        // Both ends count: 3000 - 2500 + 1 = 501 sectors of 2048 bytes are 1026048 bytes, or 0.98
        // MB of 1048576 bytes.
        EXPECT_EQ(w.LabelSize->text(), "0.98 MB");  // 501 sectors
        EXPECT_EQ(w.LabelSize->textFormat(), Qt::PlainText);
        ui::Click(d, "OKBtn");
    });
    script.AnswerModal([&](QDialog& d) {
        // Selecting a row in code emits the same signal as a click, so the new track's full range
        // is in the controls by the next line.
        w.ListBoxTracks->setCurrentRow(1);
        EXPECT_EQ(w.EditStartSec->value(), 6000);
        EXPECT_EQ(w.EditEndSec->value(), 8047);
        EXPECT_EQ(w.LabelSize->text(), "4.00 MB");
        ui::Click(d, "CancelBtn");
    });
    ASSERT_TRUE(w.Execute());
    EXPECT_EQ(lines, (QStringList{"Track 1 (Data)", "Track 3 (Data)"}));
    // Read before the second Execute, which starts another run on the same object.
    EXPECT_EQ(w.GetStart(), 2500);
    EXPECT_EQ(w.GetEnd(), 3000);
    EXPECT_FALSE(w.Execute());
    EXPECT_EQ(script.ModalRuns, (std::vector<std::string>{"SecDlgCD", "SecDlgCD"}));
}

}  // namespace
}  // namespace rec
