// Drawing helpers of the launcher's shaped windows: the window shape cut out of
// a bitmap by its key colour, and a memory device context that collects a
// control's drawing off screen and hands it to the screen in one copy.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>

class QWidget;

namespace rec::launcher {

// The colour of the pixels that are cut out of a shaped window.
inline constexpr QRgb kKeyColour = qRgb(0, 128, 0);

// The union of every pixel of Bitmap whose colour is not Key, built row by row
// from runs of such pixels: each run is the rectangle (x1, y, x2, y + 1). A
// bitmap of the key colour alone gives an empty region.
QRegion RegionFromBitmap(const QImage& Bitmap, QRgb Key = kKeyColour);

// Sets Window's shape to the non-key pixels of Bitmap and brings it to the
// foreground. An empty shape leaves nothing visible and nothing to click.
void ShapeWindow(QWidget& Window, const QImage& Bitmap);

// Off-screen drawing for one rectangle of a painter's device. With
// KeepBackground the off-screen picture starts clear, so what is drawn lies over
// what the target already shows; otherwise it starts filled with Background.
// The picture reaches the target in one copy when the CMemDC goes.
class CMemDC {
public:
    CMemDC(QPainter& Target, const QRect& Rectangle, bool KeepBackground, const QColor& Background);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    // Draws in the rectangle's own coordinates (0, 0 is its top-left corner).
    QPainter& Painter() { return FPainter; }

private:
    QPainter& FTarget;
    QRect FRect;
    QImage FImage;
    QPainter FPainter;
};

}  // namespace rec::launcher
