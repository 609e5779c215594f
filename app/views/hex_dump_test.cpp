/*
 * Exercises the hex view with real widgets and in-memory streams. The first test checks layout,
 * scroll bar, keys and mouse on a tiny, an empty and a 16 MB stream; the second counts stream
 * reads per paint. Grabbing the widget forces a paint and delivers pending resizes, so no event
 * loop has to run for it.
 */
#include "app/views/hex_dump.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QScrollBar>
#include <QMouseEvent>

#include "platform/ui/test_application.h"

namespace rec {
namespace {

// sendEvent delivers the key at once, so the result can be checked on the next line.
void Key(THexDump& View, int K) {
    QKeyEvent E(QEvent::KeyPress, K, Qt::NoModifier);
    QApplication::sendEvent(&View, &E);
}

TEST(HexDump, LaysOutScrollsAndMovesTheCurrentLine) {
    ui::TestApplication();
    THexDump View;
    View.resize(2000, 300);
    View.show();
    EXPECT_EQ(View.font().pointSize(), 9);
    EXPECT_TRUE(View.ShowAddress() && View.ShowCharacters());
    EXPECT_EQ(View.Border(), THexBorder::bsSingle);
    EXPECT_EQ(View.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    ASSERT_GT(View.LineHeight(), 2);

    // 17 bytes make one full line of 16 and a second line with a single byte.
    TMemoryStream Small(std::vector<uint8_t>(17, 'x'));
    View.SetStream(&Small);
    EXPECT_EQ(View.Layout().BytesPerLine, 16);  // wide: at most 16
    EXPECT_EQ(View.Layout().LineCount, 2);
    EXPECT_FALSE(View.grab().isNull());  // paints the short last line

    TMemoryStream Empty;
    View.SetStream(&Empty);
    EXPECT_EQ(View.Layout().LineCount, 0);
    Key(View, Qt::Key_End);
    EXPECT_EQ(View.CurrentLine(), 0);
    EXPECT_FALSE(View.grab().isNull());

    TMemoryStream Big(std::vector<uint8_t>(16000000, 0x41));
    View.SetStream(&Big);
    ASSERT_EQ(View.Layout().LineCount, 1000000);
    const int32_t Visible = View.Layout().VisibleLines;
    QScrollBar* Bar = View.verticalScrollBar();
    Bar->setSliderDown(true);
    Bar->setSliderPosition(65535);  // dragging the thumb to the end
    Bar->setSliderDown(false);
    EXPECT_EQ(View.TopLine(), 999985);
    Bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(View.TopLine(), 999984);
    Bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(View.TopLine(), 999984 - (Visible - 1));
    Bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // The first page returns to 999984; the second would pass the end and is clamped to 999999.
    Bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(View.TopLine(), 999999);
    EXPECT_EQ(Bar->value(), 65535);
    View.SetTopLine(5000000);
    EXPECT_EQ(View.TopLine(), 999999);

    View.SetTopLine(0);
    Key(View, Qt::Key_Down);
    EXPECT_EQ(View.CurrentLine(), 1);
    Key(View, Qt::Key_PageDown);
    EXPECT_EQ(View.CurrentLine(), 1 + Visible);
    // The current line ends up in row Visible - 2, the last one certain to be fully visible.
    EXPECT_EQ(View.TopLine(), 1 + Visible - (Visible - 2));  // kept on screen
    Key(View, Qt::Key_End);
    EXPECT_EQ(View.CurrentLine(), 999999);
    Key(View, Qt::Key_Home);
    EXPECT_EQ(View.CurrentLine(), 0);
    EXPECT_EQ(View.TopLine(), 0);
    // One pixel below the top of row 3, with the top line at 0.
    QPointF At(5, View.LineHeight() * 3 + 1);
    QMouseEvent Click(QEvent::MouseButtonPress, At, View.viewport()->mapToGlobal(At), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(View.viewport(), &Click);
    EXPECT_EQ(View.CurrentLine(), 3);
    EXPECT_FALSE(View.grab().isNull());

    View.resize(20, 300);  // narrow: at least one byte per line
    QApplication::processEvents();
    EXPECT_EQ(View.Layout().BytesPerLine, 1);
    View.SetStream(nullptr);
    EXPECT_FALSE(View.HasStream());
}

// Counts the reads the view makes of its stream.
class TCountingStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    // Counts the call and passes it on, so the view still gets real data.
    int64_t Read(void* Buffer, int64_t Count) override {
        ++Reads;
        return TMemoryStream::Read(Buffer, Count);
    }
    int Reads = 0;
};

// A tall window paints each 2048-byte window once (it used to read the stream
// twice per row once the screen held more than 128 lines of 16 bytes).
TEST(HexDump, APaintReadsEachWindowOnce) {
    ui::TestApplication();
    QWidget Host;  // a child window may be taller than the screen
    // The host widget owns the view and deletes it.
    THexDump& View = *new THexDump(&Host);
    TCountingStream Data(std::vector<uint8_t>(4000000, 0x5A));
    View.SetStream(&Data);
    struct Case {
        int32_t Lines;
        int MaxReads;
    } Cases[] = {{40, 1}, {127, 1}, {200, 2}, {600, 5}};
    for (const Case& C : Cases) {
        const int Frame = View.height() - View.viewport()->height();
        // The viewport gets the height of Lines - 1 rows, as the layout counts one row more than
        // fit in full.
        View.resize(2000, (C.Lines - 1) * View.LineHeight() + Frame);
        (void)View.grab();  // delivers the resize
        ASSERT_EQ(View.Layout().VisibleLines, C.Lines);
        ASSERT_EQ(View.Layout().BytesPerLine, 16);
        for (int32_t Top : {0, 1, 20000}) {
            View.SetTopLine(Top);
            // Reset after scrolling, so that the count covers the paint below.
            Data.Reads = 0;
            (void)View.grab();
            EXPECT_LE(Data.Reads, C.MaxReads) << C.Lines << " lines from " << Top;
        }
    }
}

}  // namespace
}  // namespace rec
