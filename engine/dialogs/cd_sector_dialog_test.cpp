#include "engine/dialogs/cd_sector_dialog.h"

#include <gtest/gtest.h>

namespace rec {
namespace {

// A dialog whose window reports the values on their way to the controls back
// to the handlers, as controls that signal their own changes do (a spin edit
// passes through a clamped value while its range is set).
class TEchoingDialog : public TSecDlgCD {
public:
    int Shown = 0;

protected:
    bool ShowModal() override { return true; }
    void ShowState() override {
        ++Shown;
        if (FEchoing) return;
        FEchoing = true;
        StartSpinChanged(std::to_string(StartValue + 1));
        EndSpinChanged(std::to_string(EndValue - 1));
        StartTrackBarChanging(StartPosition + 3);
        FEchoing = false;
    }

private:
    bool FEchoing = false;
};

TEST(SecDlgCD, ValidationTable) {
    TEchoingDialog d;
    d.TotalSec = 10000;
    d.AddTrack("Track 1 (Data)", 1000, 4000);
    d.SelectTrack(0);
    EXPECT_EQ(d.StartCaption, "Start sector (min. 1000)");
    EXPECT_EQ(d.EndCaption, "End sector (max. 4999)");
    EXPECT_EQ(d.StartValue, 1000);
    EXPECT_EQ(d.EndValue, 4999);
    EXPECT_EQ(d.StartPosition, 10);
    EXPECT_EQ(d.EndPosition, 50);
    EXPECT_EQ(d.SizeText, "7.81 MB");

    enum Kind { StartSpin, EndSpin, StartBar, EndBar };
    const struct {
        Kind What;
        std::string Text;  // spin text, or the bar position
        int64_t Start, End;
        int StartPos, EndPos;
    } steps[] = {
        {StartSpin, "2000", 2000, 4999, 20, 50},
        {StartSpin, "4999", 2000, 4999, 20, 50},  // not below the end: back to the last accepted value
        {StartSpin, "999", 2000, 4999, 20, 50},   // before the track
        {StartSpin, "12x", 2000, 4999, 20, 50},
        {StartSpin, "", 2000, 4999, 20, 50},
        {EndSpin, "1500", 2000, 4999, 20, 50},  // not above the start
        {EndSpin, "5000", 2000, 4999, 20, 50},  // after the track
        {EndSpin, "3000", 2000, 3000, 20, 30},
        {StartBar, "2", 2000, 3000, 20, 30},   // snaps to 0: sector 0 lies before the track
        {EndBar, "98", 2000, 3000, 20, 30},    // snaps to 100: the last sector lies after it
        {StartBar, "25", 2500, 3000, 25, 30},  // sector 2500
        {EndBar, "25", 2500, 3000, 25, 30},    // not above the start
        {EndBar, "40", 2500, 4000, 25, 40},
    };
    for (const auto& s : steps) {
        switch (s.What) {
            case StartSpin: d.StartSpinChanged(s.Text); break;
            case EndSpin: d.EndSpinChanged(s.Text); break;
            case StartBar: d.StartTrackBarChanging(std::stoi(s.Text)); break;
            case EndBar: d.EndTrackBarChanging(std::stoi(s.Text)); break;
        }
        SCOPED_TRACE(std::to_string(s.What) + " " + s.Text);
        EXPECT_EQ(d.GetStart(), s.Start);
        EXPECT_EQ(d.GetEnd(), s.End);
        EXPECT_EQ(d.StartPosition, s.StartPos);
        EXPECT_EQ(d.EndPosition, s.EndPos);
    }
    EXPECT_GT(d.Shown, 10);  // the echoes changed nothing

    // Size texts: 2048 sectors of 2048 bytes, and a range of more than 1000 MB.
    d.ClearTracks();
    d.AddTrack("Track 2 (Data)", 0, 2048);
    d.SelectTrack(0);
    EXPECT_EQ(d.SizeText, "4.00 MB");
    d.TotalSec = 700000;
    d.ClearTracks();
    d.AddTrack("Track 3 (Data)", 0, 600000);
    d.SelectTrack(0);
    EXPECT_EQ(d.SizeText, "1.14 GB");
}

TEST(SecDlgCD, TinyDevicesAndMissingTracks) {
    for (uint32_t total : {0u, 1u}) {
        TEchoingDialog d;
        d.TotalSec = total;
        d.SelectTrack(0);  // no track: nothing happens
        EXPECT_EQ(d.Selected, -1);
        d.FormActivate();
        EXPECT_FALSE(d.TracksEnabled);
        d.AddTrack("Track 1 (Data)", 0, total);
        d.SelectTrack(0);
        d.FormActivate();
        EXPECT_TRUE(d.TracksEnabled);
        EXPECT_EQ(d.StartPosition, 0);
        EXPECT_FALSE(d.StartTrackBarChanging(50));  // sector 0 is not below the end
        EXPECT_FALSE(d.EndTrackBarChanging(50));
        EXPECT_EQ(d.GetStart(), 0);
        EXPECT_EQ(d.GetEnd(), 0);
    }
}

}  // namespace
}  // namespace rec
