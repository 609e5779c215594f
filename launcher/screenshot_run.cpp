/*
 * Shows the two launcher windows one after the other at a fixed place, grabs the screen around
 * each and checks two pixels of the grab against the window's bitmap. Failures are gathered into
 * the exit code instead of ending the run at once.
 */
#include "launcher/screenshot_run.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "launcher/fernlight_hold_dlg.h"
#include "launcher/kx_install_dlg.h"
#include "launcher/launcher_bitmaps.h"
#include "launcher/my_button.h"
#include "launcher/window_shape.h"

namespace rec::launcher {

namespace {

// No event loop runs during the screenshots, so events are pumped by hand for at least 300 ms (10
// times 30) to let the window appear and paint.
void Settle() {
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(30);
    }
}

// The screen around Window, so that its shape shows against what lies behind.
// The picture must show the window's shape: its key-colour corner is not on the
// screen, while Probe (a point of the window) shows Bitmap's pixel there.
bool SaveScreenAround(QWidget& Window, const QImage& Bitmap, QPoint Probe, const QString& Path) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    constexpr int margin = 20;
    const QRect area = Window.frameGeometry().adjusted(-margin, -margin, margin, margin);
    const QImage shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    if (shot.isNull() || !shot.save(Path, "PNG")) return false;
    // The margin moves window points inside the grab: a window at (100, 100) is grabbed from (80,
    // 80), so its corner is at (20, 20) and a probe of (150, 225) is read at (170, 245).
    const QPoint corner(margin, margin);
    bool ok = true;
    if (shot.pixel(corner) == (kKeyColour | 0xff000000u)) {
        std::fprintf(stderr, "FernlightHold: %s shows the key colour: the window is not shaped\n", qPrintable(Path));
        ok = false;
    }
    if (shot.pixel(corner + Probe) != Bitmap.pixel(Probe)) {
        std::fprintf(stderr, "FernlightHold: %s does not show the window's bitmap\n", qPrintable(Path));
        ok = false;
    }
    return ok;
}

}  // namespace

bool RunScreenshots(int& Result) {
    const char* dir = std::getenv("FERNLIGHT_SCREENSHOT_DIR");
    if (!dir || !*dir) return false;
    const QString out = QString::fromLocal8Bit(dir);
    bool ok = true;

    CFernlightHoldDlg round([] { return int(QDialog::Rejected); });
    round.move(100, 100);
    round.show();
    Settle();
    ok = SaveScreenAround(round, LoadBitmap(129), QPoint(150, 225), out + "/launcher-round.png") && ok;
    round.hide();

    CKXInstallDlg dialog;
    dialog.move(100, 100);
    dialog.show();
    Settle();
    dialog.DataRecoveryBtn->MouseHover();
    Settle();
    // The call stands before "&& ok" so that this picture is saved even when the first one failed.
    ok = SaveScreenAround(dialog, LoadBitmap(154), QPoint(60, 470), out + "/launcher-dialog.png") && ok;
    dialog.hide();

    if (!ok) std::fprintf(stderr, "FernlightHold: the screenshot run failed\n");
    Result = ok ? 0 : 1;
    return true;
}

}  // namespace rec::launcher
