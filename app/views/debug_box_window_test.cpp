/*
 * Drives a real debug window through TDebugBox and checks its look, its list and its place on the
 * screen. Lines are added while the window is still hidden, then it is shown, moved to another
 * corner and hidden again.
 */
#include "app/views/debug_box_window.h"

#include <gtest/gtest.h>

#include <QListWidget>

#include "platform/ui/test_application.h"

namespace rec {
namespace {

TEST(DebugBoxWindow, ShowsTheLogAtItsCornerAndFollowsTheEnd) {
    ui::TestApplication();
    TDebugBox box;
    auto owned = std::make_unique<TDebugBoxWindow>();
    // Ownership moves to the box below, so the plain pointer is taken first and stays usable while
    // the box keeps the window.
    TDebugBoxWindow* window = owned.get();
    box.SetWindow(std::move(owned));
    EXPECT_EQ(window->windowTitle(), "Debug Box");
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->windowType(), Qt::Tool);
    EXPECT_EQ(window->ListBox->font().pointSize(), 7);
    EXPECT_FALSE(window->isVisible());

    box.Add("first");
    box.Add("second");
    ASSERT_EQ(window->ListBox->count(), 2);
    EXPECT_EQ(window->ListBox->currentRow(), 1);
    EXPECT_EQ(window->ListBox->currentItem()->text(), "second");

    // The expected left edge is the screen width minus 250.
    ASSERT_GT(window->ScreenWidth(), 250);
    box.SetVisible(true);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), QPoint(window->ScreenWidth() - 250, 0));
    EXPECT_EQ(window->size(), QSize(250, 200));
    EXPECT_EQ(window->ListBox->geometry(), window->rect());  // the list fills the window
    box.SetPosition(TPositions::poBottomLeft);
    EXPECT_EQ(window->pos(), QPoint(0, window->ScreenHeight() - 200));
    box.SetVisible(false);
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace rec
