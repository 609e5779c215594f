#include "launcher/window_shape.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "launcher/testing_launcher.h"

namespace rec::launcher {
namespace {

// An image from rows of characters: 'G' is the key colour, anything else a
// colour of its own.
QImage Picture(const std::vector<std::string>& Rows) {
    QImage image(static_cast<int>(Rows[0].size()), static_cast<int>(Rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, Rows[y][x] == 'G' ? kKeyColour : qRgb(Rows[y][x], 10, 200));
    return image;
}

TEST(RegionFromBitmap, KeyColourAloneGivesNothing) {
    EXPECT_TRUE(RegionFromBitmap(Picture({"GGGG", "GGGG"})).isEmpty());
    EXPECT_TRUE(RegionFromBitmap(QImage()).isEmpty());
    // The key is exact: one step off in any channel is part of the shape.
    QImage near(1, 3, QImage::Format_RGB32);
    near.setPixel(0, 0, qRgb(1, 128, 0));
    near.setPixel(0, 1, qRgb(0, 127, 0));
    near.setPixel(0, 2, qRgb(0, 128, 1));
    EXPECT_EQ(RegionFromBitmap(near), QRegion(0, 0, 1, 3));
}

TEST(RegionFromBitmap, RunsOfEachRowBecomeItsRectangles) {
    const QImage picture = Picture({
        "GaaGbG",  // two runs
        "cGGGGd",  // runs at both ends
        "eeeeee",  // the whole row
        "GGGGGG",  // nothing
        "GGfGGG",  // one pixel
    });
    QRegion expected;
    for (const QRect& r : {QRect(1, 0, 2, 1), QRect(4, 0, 1, 1), QRect(0, 1, 1, 1), QRect(5, 1, 1, 1),
                           QRect(0, 2, 6, 1), QRect(2, 4, 1, 1)})
        expected += r;
    const QRegion region = RegionFromBitmap(picture);
    EXPECT_EQ(region, expected);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            EXPECT_EQ(region.contains(QPoint(x, y)), picture.pixel(x, y) != (kKeyColour | 0xff000000u))
                << x << "," << y;
}

TEST(ShapeWindow, AnAllKeyBitmapLeavesNoPixelOfTheWindow) {
    testing::LauncherTestApp();
    QWidget window;
    window.resize(4, 2);
    ShapeWindow(window, Picture({"GGGG", "GGGG"}));
    EXPECT_TRUE(window.mask().intersected(window.rect()).isEmpty());
    EXPECT_FALSE(window.mask().isEmpty());  // an empty mask would mean "no shape": all visible

    ShapeWindow(window, Picture({"GaaG", "GGGG"}));
    EXPECT_EQ(window.mask(), QRegion(1, 0, 2, 1));
}

TEST(CMemDC, KeepsOrReplacesWhatTheTargetShows) {
    for (const bool keep : {true, false}) {
        QImage target(6, 6, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::red);
        {
            QPainter p(&target);
            CMemDC mem(p, QRect(2, 2, 3, 3), keep, Qt::blue);
            mem.Painter().fillRect(QRect(0, 0, 1, 1), Qt::green);  // the rectangle's own corner
            EXPECT_EQ(target.pixelColor(2, 2), QColor(Qt::red)) << "nothing reaches the target before the copy";
        }
        EXPECT_EQ(target.pixelColor(2, 2), QColor(Qt::green));
        EXPECT_EQ(target.pixelColor(4, 4), keep ? QColor(Qt::red) : QColor(Qt::blue)) << keep;
        EXPECT_EQ(target.pixelColor(5, 5), QColor(Qt::red)) << "outside the rectangle";
    }
}

}  // namespace
}  // namespace rec::launcher
