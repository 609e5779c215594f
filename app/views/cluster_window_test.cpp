/*
 * Runs the cluster range dialog twice with a script in the user's place: one run changes both ends
 * of the range and accepts it, the other cancels. The answers are queued before Execute, since the
 * modal run inside Execute takes them in order.
 */
#include "app/views/cluster_window.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"

namespace rec {
namespace {

TEST(ClusterWindow, TrackBarsEditsAndTheSizeFollowTheForm) {
    ui::TestApplication();
    TClusterWindow window;
    ui::TScriptedUserInterface script;
    QString caption, start, size;
    script.AnswerModal([&](QDialog& d) {
        caption = window.GroupBox2->title();
        // Half of 999 is 499.5, which rounds to 500; added to the first cluster 2 it gives 502.
        window.TrackBarStartClus->setValue(25);  // 2 + round(0.5 * 999)
        start = window.EditStartClus_->text();
        window.EditEndClus_->setText("601");
        ui::Click(d, "Button1");
        size = window.LabelSize_->text();
        ui::Click(d, "OKBtn");
    });
    script.AnswerModal([&](QDialog& d) { ui::Click(d, "CancelBtn"); });
    window.StartClus = 2;
    window.EndClus = 1001;
    window.BytesPerCluster = 32768;
    EXPECT_TRUE(window.Execute());
    EXPECT_EQ(caption, "End cluster (max. 1001)");
    EXPECT_EQ(start, "502");
    // 502 to 601 inclusive is 100 clusters, 3276800 bytes or 3.125 MiB.
    EXPECT_EQ(size, "3 MB");  // 100 clusters of 32 KiB
    EXPECT_EQ(window.StartClus, 502u);
    EXPECT_EQ(window.EndClus, 601u);
    EXPECT_FALSE(window.Execute());
    EXPECT_EQ(window.windowTitle(), "Select cluster range");
    EXPECT_EQ(script.ModalRuns, (std::vector<std::string>{"ClusterDialog", "ClusterDialog"}));
}

}  // namespace
}  // namespace rec
