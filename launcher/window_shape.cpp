/*
 * Cuts window shapes out of bitmaps and buffers a control's drawing until it can be copied in one
 * step.
 */
#include "launcher/window_shape.h"

#include <QWidget>

namespace rec::launcher {

QRegion RegionFromBitmap(const QImage& Bitmap, QRgb Key) {
    QRegion region;
    const QImage image = Bitmap.convertToFormat(QImage::Format_RGB32);
    // The top byte of an RGB32 pixel carries no colour, so it is forced to 0xff on both sides of
    // each comparison.
    const QRgb key = Key | 0xff000000u;
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = 0;
        while (x < width) {
            while (x < width && (row[x] | 0xff000000u) == key) ++x;
            const int start = x;
            while (x < width && (row[x] | 0xff000000u) != key) ++x;
            // Key pixels at the end of a row leave x at width without a run, hence the test.
            if (x > start) region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}

void ShapeWindow(QWidget& Window, const QImage& Bitmap) {
    QRegion shape = RegionFromBitmap(Bitmap);
    // Qt takes an empty mask for "no mask"; a window that shows no pixel keeps
    // one cleared pixel outside its area instead, so nothing of it is visible.
    if (shape.isEmpty()) shape = QRegion(-1, -1, 1, 1);
    Window.setMask(shape);
    Window.update();
    Window.raise();
    Window.activateWindow();
}

// Font and pen are taken from Target once, here. Target must stay active until the destructor has
// drawn on it.
CMemDC::CMemDC(QPainter& Target, const QRect& Rectangle, bool KeepBackground, const QColor& Background)
    : FTarget(Target),
      FRect(Rectangle),
      FImage(Rectangle.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied) {
    FImage.fill(KeepBackground ? QColor(Qt::transparent) : Background);
    FPainter.begin(&FImage);
    FPainter.setFont(Target.font());
    FPainter.setPen(Target.pen());
    FPainter.setBackgroundMode(Qt::TransparentMode);
}

CMemDC::~CMemDC() {
    // Drawing into FImage has to be finished before the image is copied.
    FPainter.end();
    FTarget.drawImage(FRect.topLeft(), FImage, QRect(QPoint(0, 0), FRect.size()));
}

}  // namespace rec::launcher
