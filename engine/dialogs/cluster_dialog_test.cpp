/*
 * Tests the cluster range rules without a real window. A scripted ShowModal activates the form,
 * runs the test's User callback in place of the user, and returns Ok as the button pressed. The
 * callback therefore sees the form as first shown, and Execute reads the edits after it returns.
 */
#include "engine/dialogs/cluster_dialog.h"

#include <gtest/gtest.h>

#include <functional>

namespace rec {
namespace {

// The window: activates the form, lets the test move bars and type, answers.
class TScriptedClusterDialog : public TClusterDialog {
public:
    // May stay empty, as in the first test; the form is then activated and closed at once.
    std::function<void(TScriptedClusterDialog&)> User;
    bool Ok = true;

protected:
    bool ShowModal() override {
        FormActivate();
        if (User) User(*this);
        return Ok;
    }
};

TEST(ClusterDialog, ActivationShowsTheLimitsAndTheWholeRange) {
    TScriptedClusterDialog d;
    d.StartClus = 2;
    d.EndClus = 1001;
    d.BytesPerCluster = 4096;
    d.Ok = false;
    EXPECT_FALSE(d.Execute());
    // The count is set even on Cancel, because Execute computes it before showing the window.
    EXPECT_EQ(d.ClusterCount, 1000u);
    EXPECT_EQ(d.GroupBox1Caption, "Start cluster (min. 2)");
    EXPECT_EQ(d.GroupBox2Caption, "End cluster (max. 1001)");
    EXPECT_EQ(d.EditStartClus, "2");
    EXPECT_EQ(d.EditEndClus, "1001");
    EXPECT_EQ(d.LabelSize, "4 MB");  // 1000 clusters of 4 KiB: 3.9 MB
    EXPECT_EQ(d.StartClus, 2u);      // Cancel keeps the range
}

TEST(ClusterDialog, TrackBarsMoveTheEditsOnlyWhileInOrder) {
    TScriptedClusterDialog d;
    d.StartClus = 2;
    d.EndClus = 1001;
    d.BytesPerCluster = 512;
    d.User = [](TScriptedClusterDialog& f) {
        // The offset is 499.5, a tie that the default rounding mode takes to the even 500.
        f.TrackBarStartClusPosition = 25;  // 2 + round(25 / 50 * 999) = 502
        f.TrackBarStartClusChange();
        EXPECT_EQ(f.EditStartClus, "502");
        f.TrackBarEndClusPosition = 10;  // below the start bar: the edit stays
        f.TrackBarEndClusChange();
        EXPECT_EQ(f.EditEndClus, "1001");
        f.TrackBarEndClusPosition = 30;  // 2 + round(0.6 * 999) = 601
        f.TrackBarEndClusChange();
        EXPECT_EQ(f.EditEndClus, "601");
    };
    EXPECT_TRUE(d.Execute());
    // The results come from the edit texts the bars wrote, not from the bar positions.
    EXPECT_EQ(d.StartClus, 502u);
    EXPECT_EQ(d.EndClus, 601u);
}

TEST(ClusterDialog, TypedValuesCountOnlyWithinTheLimitsShown) {
    const struct {
        const char* Start;
        const char* End;
        uint32_t WantStart, WantEnd;
    } cases[] = {
        {"10", "20", 10, 20},
        {"1", "5000", 2, 1001},           // outside the limits: the limits stay
        {"abc", " 30 ", 2, 30},           // not a number: that one stays
        {"99999999999", "-5", 2, 1001},   // beyond 32 bits, negative
    };
    // Each case gets a fresh dialog, as an accepted range would become the limits of the next
    // Execute.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Start);
        TScriptedClusterDialog d;
        d.StartClus = 2;
        d.EndClus = 1001;
        // Capturing c by reference is enough, since the callback runs inside Execute within the
        // same pass of the loop.
        d.User = [&](TScriptedClusterDialog& f) {
            f.EditStartClus = c.Start;
            f.EditEndClus = c.End;
            // Pressing the button on unreadable text must leave the edits alone, as Execute still
            // has to judge them.
            f.Button1Click();
        };
        EXPECT_TRUE(d.Execute());
        EXPECT_EQ(d.StartClus, c.WantStart);
        EXPECT_EQ(d.EndClus, c.WantEnd);
    }
}

}  // namespace
}  // namespace rec
