/*
 * Two facts drive this window: whether the left button was pressed since the last move, and
 * whether the pointer is over it. A press only sets a flag; the next move inside the circle spends
 * it, hides the window and blocks in the launcher callback, whose result decides between closing
 * and showing the window again. The same moves, and the pointer's leaving, choose the cursor and
 * which of two preloaded bitmaps is painted.
 */
#include "launcher/fernlight_hold_dlg.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "launcher/kx_install_dlg.h"
#include "launcher/launcher_bitmaps.h"
#include "launcher/my_button.h"
#include "launcher/window_shape.h"
#include "platform/ui/dialog_types.h"
#include "platform/ui/ui_seam.h"

namespace rec::launcher {

namespace {
constexpr int kNormalBitmap = 129;
constexpr int kHoverBitmap = 131;
constexpr int kBitmapWidth = 300;
constexpr int kBitmapHeight = 338;

int RunDefaultLauncher() {
    CKXInstallDlg dialog;
    return RunLauncherDialog(dialog);
}
}  // namespace

// An empty RunLauncher falls back to RunDefaultLauncher, so FRunLauncher can be called without a
// check.
CFernlightHoldDlg::CFernlightHoldDlg(std::function<int()> RunLauncher)
    : QDialog(nullptr, Qt::FramelessWindowHint | Qt::Dialog),
      FRunLauncher(RunLauncher ? std::move(RunLauncher) : std::function<int()>(RunDefaultLauncher)) {
    setObjectName("CFernlightHoldDlg");
    setWindowTitle("FernlightHold");
    setWindowIcon(LoadIcon(128));
    // Without tracking, Qt sends moves only while a button is held, and neither the close button
    // nor the hover bitmap would appear on a plain pass of the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);

    CloseBtn = new CMyButton(this, "CloseBtn", 1010, "X");
    connect(CloseBtn, &QAbstractButton::clicked, this, [this] { reject(); });

    FBitmaps[0] = LoadBitmap(kNormalBitmap);
    FBitmaps[1] = LoadBitmap(kHoverBitmap);
    const QImage& normal = FBitmaps[0];
    resize(normal.isNull() ? QSize(kBitmapWidth, kBitmapHeight) : normal.size());
    if (!normal.isNull()) ShapeWindow(*this, normal);

    CloseBtn->setGeometry(242, 37, 21, 23);
    CloseBtn->SetBitmapId(158);
    CloseBtn->hide();
}

// The edge itself counts as outside: (239, 130) gives 89 * 89 = 7921, below 8100, while (240, 130)
// gives exactly 8100.
bool CFernlightHoldDlg::InsideCircle(int X, int Y) {
    const int dx = kCentreX - X;
    const int dy = kCentreY - Y;
    return dx * dx + dy * dy < kRadiusSquared;
}

void CFernlightHoldDlg::SetBackground(int Id) {
    FBackgroundId = Id;
    update();
}

void CFernlightHoldDlg::SetCursorMode(int Mode) {
    FCursorMode = Mode;
    if (Mode == 1)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void CFernlightHoldDlg::OnLButtonDown(const QPoint&) { FPressed = true; }

void CFernlightHoldDlg::OnMouseMove(const QPoint& Pos) {
    CloseBtn->show();
    if (InsideCircle(Pos.x(), Pos.y())) {
        SetCursorMode(1);
        if (FPressed) {
            // Cleared before the call, since the launcher runs its own event loop and a move
            // handled there must not start a second one.
            FPressed = false;
            hide();
            const int result = FRunLauncher();
            if (result == QDialog::Rejected) {
                reject();
                return;
            }
            show();
        }
    } else {
        SetCursorMode(0);
    }
    // Any move uses up a press, so one made outside the circle and moved there does not fire when
    // the pointer later enters it.
    FPressed = false;
    if (!FHover) {
        FHover = true;
        SetBackground(kHoverBitmap);
    }
}

void CFernlightHoldDlg::OnMouseLeave() {
    FHover = false;
    SetBackground(kNormalBitmap);
}

void CFernlightHoldDlg::OnAboutClicked() {
    ui::Ui().MessageBox("FernlightHold Version 3.0 Beta", "About FernlightHold", ui::mbOK,
                        ui::TMsgDlgType::mtInformation);
}

void CFernlightHoldDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QImage& bitmap = FBitmaps[FBackgroundId == kHoverBitmap ? 1 : 0];
    if (bitmap.isNull())
        p.fillRect(rect(), palette().window());
    else
        p.drawImage(rect(), bitmap, QRect(0, 0, kBitmapWidth, kBitmapHeight));
}

void CFernlightHoldDlg::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton) OnLButtonDown(Event->position().toPoint());
    QDialog::mousePressEvent(Event);
}

void CFernlightHoldDlg::mouseMoveEvent(QMouseEvent* Event) { OnMouseMove(Event->position().toPoint()); }

void CFernlightHoldDlg::leaveEvent(QEvent*) { OnMouseLeave(); }

void CFernlightHoldDlg::contextMenuEvent(QContextMenuEvent* Event) {
    QMenu menu;
    menu.addAction("&About FernlightHold...", this, [this] { OnAboutClicked(); });
    menu.exec(Event->globalPos());
}

}  // namespace rec::launcher
