#include "launcher/x_static.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "launcher/testing_launcher.h"

namespace rec::launcher {
namespace {

TEST(BreakTextLines, LineEndsBlanksAndLongWords) {
    // One pixel per character: a control of Width pixels holds Width characters.
    const auto chars = [](const QString& s) { return static_cast<int>(s.size()); };
    struct TCase {
        const char* Text;
        int Width;
        bool Wrap;
        QStringList Lines;
    };
    const TCase cases[] = {
        {"one two three", 7, true, {"one two", "three"}},  // the blank that overflows is dropped
        {"one two three", 8, true, {"one two", "three"}},  // the last blank before the overflow
        {"abcdefghij", 4, true, {"abcd", "efgh", "ij"}},    // a word longer than the control is cut
        {"ab abcdefgh", 4, true, {"ab", "abcd", "efgh"}},
        {"a\r\nb\n\rc\rd\ne", 10, true, {"a", "b", "c", "d", "e"}},  // CR LF and LF CR are one end
        {"a\n\nb", 10, true, {"a", "", "b"}},
        {"one two three", 7, false, {"one two three"}},
        {"one\ntwo", 2, false, {"one", "two"}},
        {"abc", 0, true, {"a", "b", "c"}},  // narrower than a letter: still one letter a line
        {"", 5, true, {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BreakTextLines(QString::fromLatin1(c.Text), c.Width, c.Wrap, chars), c.Lines)
            << c.Text << " / " << c.Width;
}

// A parent that paints a bitmap of two colours, with a text control over it.
class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(10, 120, 30));
        p.fillRect(0, 0, width() / 2, height(), QColor(200, 40, 40));
    }
};

TEST(CxStatic, TransparentTextShowsTheParentsBitmap) {
    testing::LauncherTestApp();
    for (const bool transparent : {true, false}) {
        Backdrop parent;
        parent.resize(200, 60);
        CxStatic text(&parent, "Text");
        text.setGeometry(0, 0, 200, 60);
        text.SetTransparent(transparent);
        text.SetBkColor(QColor(0, 0, 255));
        text.SetTextColor(Qt::white);
        text.SetFont("Arial", 16, 700);
        text.SetWindowText("Hi");
        const QImage shot = parent.grab().toImage();
        // Far right of the control, away from the letters.
        EXPECT_EQ(shot.pixelColor(190, 50), transparent ? QColor(10, 120, 30) : QColor(0, 0, 255)) << transparent;
        // The letters are drawn: some white pixels near the top-left.
        bool white = false;
        for (int y = 0; y < 20 && !white; ++y)
            for (int x = 0; x < 30 && !white; ++x) white = shot.pixelColor(x, y) == QColor(Qt::white);
        EXPECT_TRUE(white) << transparent;
    }
}

TEST(CxStatic, DoubledAmpersandShowsOneUnlessNoPrefix) {
    testing::LauncherTestApp();
    // The same text drawn with and without prefix handling differs only in width
    // when "&&" collapses to one '&'.
    const auto inkWidth = [](unsigned Style) {
        CxStatic text(nullptr, "Text");
        text.resize(300, 30);
        text.SetStyle(Style);
        text.SetBkColor(Qt::black);
        text.SetTextColor(Qt::white);
        text.SetWindowText("A && B");
        const QImage shot = text.grab().toImage();
        int right = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) > 128) right = std::max(right, x);
        return right;
    };
    EXPECT_LT(inkWidth(0), inkWidth(CxStatic::SS_NOPREFIX));
}

}  // namespace
}  // namespace rec::launcher
