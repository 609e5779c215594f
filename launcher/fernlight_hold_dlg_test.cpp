/*
 * Drives the round window with synthetic mouse events sent straight to the widget and checks its
 * size, mask, circle, hover bitmaps and ways of closing. A test that needs a window builds a
 * Round, whose callback takes the launcher's place: it counts the runs and returns a preset answer
 * at once, so no launcher dialog opens. State is read back through the window's accessors, its
 * visibility and its dialog result.
 */
#include "launcher/fernlight_hold_dlg.h"

#include <gtest/gtest.h>

#include <QMouseEvent>

#include "launcher/my_button.h"
#include "launcher/testing_launcher.h"

namespace rec::launcher {
namespace {

// The event's button names what changed and Buttons what is held; for a move Qt reports no changed
// button, even in a drag.
void Send(QWidget& W, QEvent::Type Type, QPoint Pos, Qt::MouseButtons Buttons) {
    const Qt::MouseButton button = Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(Type, QPointF(Pos), W.mapToGlobal(QPointF(Pos)), button, Buttons, Qt::NoModifier);
    QApplication::sendEvent(&W, &e);
}

// The press alone only sets the flag; the move, one pixel to the right, is what can run the
// launcher.
void PressAndMove(QWidget& W, QPoint Pos) {
    Send(W, QEvent::MouseButtonPress, Pos, Qt::LeftButton);
    Send(W, QEvent::MouseMove, Pos + QPoint(1, 0), Qt::LeftButton);
}

// The callback captures this, so a Round must stay where it was built. Dlg comes last and is
// destroyed first, while the fields the callback writes still exist.
struct Round {
    int Runs = 0;
    int Answer = QDialog::Accepted;
    bool HiddenDuringRun = false;
    std::unique_ptr<CFernlightHoldDlg> Dlg;
    Round() {
        testing::LauncherTestApp();
        Dlg = std::make_unique<CFernlightHoldDlg>([this] {
            ++Runs;
            HiddenDuringRun = !Dlg->isVisible();
            return Answer;
        });
        Dlg->show();
    }
};

TEST(CFernlightHoldDlg, ShapeSizeAndTheHiddenCloseButton) {
    Round r;
    EXPECT_EQ(r.Dlg->size(), QSize(300, 338));
    EXPECT_FALSE(r.Dlg->mask().contains(QPoint(0, 0)));  // key colour lets clicks through
    EXPECT_TRUE(r.Dlg->mask().contains(QPoint(150, 130)));
    EXPECT_EQ(r.Dlg->CloseBtn->geometry(), QRect(242, 37, 21, 23));
    EXPECT_FALSE(r.Dlg->CloseBtn->isVisible());
    Send(*r.Dlg, QEvent::MouseMove, {5, 300}, Qt::NoButton);
    EXPECT_TRUE(r.Dlg->CloseBtn->isVisible());
    EXPECT_EQ(r.Runs, 0);
}

TEST(CFernlightHoldDlg, TheCircleIsStrictlyInsideTheRadius) {
    // On the diagonal, (213, 193) gives 63 * 63 * 2 = 7938, inside 8100, and (214, 194) gives 64 *
    // 64 * 2 = 8192, outside.
    const std::tuple<int, int, bool> cases[] = {
        {150, 130, true}, {150, 41, true}, {150, 40, false},  // dy = 89 and 90
        {239, 130, true}, {240, 130, false}, {213, 193, true}, {214, 194, false},
    };
    for (const auto& [x, y, inside] : cases) EXPECT_EQ(CFernlightHoldDlg::InsideCircle(x, y), inside) << x << "," << y;
}

TEST(CFernlightHoldDlg, PressInsideOpensTheLauncherOutsideDoesNothing) {
    Round r;
    PressAndMove(*r.Dlg, {60, 300});  // below the circle
    EXPECT_EQ(r.Runs, 0);
    EXPECT_EQ(r.Dlg->CursorMode(), 0);
    EXPECT_FALSE(r.Dlg->Pressed());

    Send(*r.Dlg, QEvent::MouseMove, {150, 130}, Qt::NoButton);  // over the centre, not pressed
    EXPECT_EQ(r.Runs, 0);
    EXPECT_EQ(r.Dlg->CursorMode(), 1);
    EXPECT_EQ(r.Dlg->cursor().shape(), Qt::PointingHandCursor);

    PressAndMove(*r.Dlg, {150, 130});
    EXPECT_EQ(r.Runs, 1);
    EXPECT_TRUE(r.HiddenDuringRun);
    EXPECT_TRUE(r.Dlg->isVisible());  // the launcher ended otherwise than by its "X"
    EXPECT_FALSE(r.Dlg->Pressed());

    r.Answer = QDialog::Rejected;
    PressAndMove(*r.Dlg, {100, 100});
    EXPECT_EQ(r.Runs, 2);
    EXPECT_FALSE(r.Dlg->isVisible());  // the launcher's "X" ends the round window too
    EXPECT_EQ(r.Dlg->result(), QDialog::Rejected);
}

TEST(CFernlightHoldDlg, BackgroundLightsUpUnderThePointer) {
    Round r;
    EXPECT_EQ(r.Dlg->BackgroundId(), 129);
    // The point lies 95 below the centre, outside the circle: the background must change anywhere
    // over the window, not just over the centre.
    const QColor before = r.Dlg->grab().toImage().pixelColor(150, 225);
    Send(*r.Dlg, QEvent::MouseMove, {150, 225}, Qt::NoButton);
    EXPECT_EQ(r.Dlg->BackgroundId(), 131);
    EXPECT_NE(r.Dlg->grab().toImage().pixelColor(150, 225), before);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(r.Dlg.get(), &leave);
    EXPECT_EQ(r.Dlg->BackgroundId(), 129);
    EXPECT_EQ(r.Dlg->grab().toImage().pixelColor(150, 225), before);
}

TEST(CFernlightHoldDlg, CloseButtonEndsTheRoundWindow) {
    Round r;
    Send(*r.Dlg, QEvent::MouseMove, {5, 300}, Qt::NoButton);
    r.Dlg->CloseBtn->click();
    EXPECT_FALSE(r.Dlg->isVisible());
    EXPECT_EQ(r.Dlg->result(), QDialog::Rejected);
    EXPECT_EQ(r.Runs, 0);
}

}  // namespace
}  // namespace rec::launcher
