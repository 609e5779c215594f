/*
 * Checks the layout arithmetic, the line texts and the thumb mapping with fixed numbers, then the
 * stream window against generated data. The window tests compare the returned lines with the
 * source bytes, and two of them use differences of ReloadCount to bound the number of reads. Each
 * window test builds its own data, stream and window.
 */
#include "app/viewer_core/hex_dump_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace rec {
namespace {

TEST(HexDumpLayout, BytesPerLineFollowsTheWidthWithinOneToSixteen) {
    struct Case {
        int Width;
        bool ShowAddress, ShowCharacters;
        int32_t BytesPerLine;
    } Cases[] = {
        {10, true, true, 1},      // narrower than the address column
        {0, false, false, 1},     // no room at all
        {(10 + 32) * 8, true, true, 8},
        {(10 + 32) * 8, true, false, 10},  // 42 - 10 = 32 columns, 3 per byte
        {32 * 8, false, true, 8},
        {5000, true, true, 16},   // wide: at most 16
    };
    for (const Case& C : Cases) {
        THexLayout L = ComputeHexLayout(C.Width, 100, 8, 10, C.ShowAddress, C.ShowCharacters, 1000);
        EXPECT_EQ(L.BytesPerLine, C.BytesPerLine) << C.Width;
        // 100 / 10 + 1 = 11 in each case; the extra line covers one cut off at the bottom edge.
        EXPECT_EQ(L.VisibleLines, 11);
    }
}

TEST(HexDumpLayout, LineCountRoundsUpAndNothingHappensWithoutALineHeight) {
    EXPECT_EQ(ComputeHexLayout(5000, 100, 8, 10, true, true, 0).LineCount, 0);
    THexLayout L = ComputeHexLayout(5000, 100, 8, 10, true, true, 17);
    EXPECT_EQ(L.LineCount, 2);
    EXPECT_DOUBLE_EQ(L.ScrollScale, 2 / 65536.0);
    EXPECT_EQ(ComputeHexLayout(5000, 100, 8, 10, true, true, 32).LineCount, 2);
    // A line height of 0 returns the default layout, so even 32 bytes count no lines.
    EXPECT_EQ(ComputeHexLayout(5000, 100, 8, 0, true, true, 32).LineCount, 0);
}

TEST(HexDumpLayout, LineTexts) {
    EXPECT_EQ(HexAddressText(0), "       0h:");
    EXPECT_EQ(HexAddressText(0x1AF0), "    1AF0h:");
    EXPECT_EQ(HexAddressText(0x7FFFFFF0), "7FFFFFF0h:");
    const uint8_t Bytes[] = {0x00, 0x1F, 0x20, 'A', 0xAB, 0x7E};
    EXPECT_EQ(HexBytesText(Bytes), "00\t1F\t20\t41\tAB\t7E");
    // The literal is split because "\x20A" would be read as one longer hex escape.
    EXPECT_EQ(HexCharText(Bytes), "..\x20" "A\xAB~");
    EXPECT_EQ(HexBytesText(std::span(Bytes, 1)), "00");
}

TEST(HexDumpLayout, ScrollingMapsTheThumbOntoLines) {
    double Scale = 1000000 / 65536.0;
    EXPECT_EQ(HexThumbToLine(65535, Scale), 999985);
    EXPECT_EQ(HexLineToThumb(999985, Scale), 65535);
    EXPECT_EQ(HexLineToThumb(5, 0), 0);
    EXPECT_EQ(ClampHexLine(-3, 10), 0);
    EXPECT_EQ(ClampHexLine(12, 10), 9);
    EXPECT_EQ(ClampHexLine(4, 0), 0);
}

// Adding I / 256 shifts the pattern by one every 256 bytes; without it the data would repeat and a
// window read 256 bytes off would still compare equal.
std::vector<uint8_t> Counting(size_t N) {
    std::vector<uint8_t> V(N);
    for (size_t I = 0; I < N; ++I) V[I] = uint8_t(I * 7 + I / 256);
    return V;
}

TEST(HexWindow, ReadsOnlyAroundTheShownLinesAndReturnsTheRightBytes) {
    std::vector<uint8_t> Data = Counting(100000);
    TMemoryStream S(Data);
    THexWindow W;
    W.Attach(&S);
    ASSERT_EQ(W.DataSize(), 100000);
    const int32_t Visible = 40, Bpl = 16;
    // The order matters: small steps forward, a far jump, one line back, the last line (100000 /
    // 16 = 6250 lines) and a return to the start, all on one window.
    for (int32_t Line : {0, 1, 39, 60, 3000, 2999, 6249, 10}) {
        auto Bytes = W.Line(Line, Visible, Bpl);
        ASSERT_EQ(Bytes.size(), 16u) << Line;
        EXPECT_TRUE(std::equal(Bytes.begin(), Bytes.end(), Data.begin() + Line * Bpl)) << Line;
        EXPECT_GE(W.WindowStart(), 0);
        EXPECT_LE(W.WindowStart() + THexWindow::BufferSize, 100000);
    }
    int Before = W.ReloadCount();
    for (int32_t Line = 10; Line < 10 + Visible; ++Line) W.Line(Line, Visible, Bpl);
    EXPECT_EQ(W.ReloadCount(), Before);  // a screenful comes from one window
    EXPECT_TRUE(W.Line(6250, Visible, Bpl).empty());
}

// One paint reads each 2048-byte window at most once: a screen that fits the
// window costs one read, a taller one a read per window's worth of lines (it
// used to reload twice per row once the screen outgrew the window).
TEST(HexWindow, APaintReadsEachWindowOnce) {
    std::vector<uint8_t> Data = Counting(1000000);
    TMemoryStream S(Data);
    struct Case {
        int32_t Visible, Bpl;
        // The limit is the screen's bytes over 2048, rounded up: 128 * 16 = 2048 needs one read,
        // 129 * 16 = 2064 two, 1000 * 16 = 16000 eight.
        int MaxReloads;  // per paint
    } Cases[] = {{40, 16, 1}, {64, 16, 1}, {100, 16, 1}, {127, 16, 1}, {128, 16, 1},
                 {129, 16, 2}, {200, 16, 2}, {1000, 16, 8}, {3000, 1, 2}, {200, 7, 1}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Visible << " lines of " << C.Bpl);
        THexWindow W;
        W.Attach(&S);
        // The window is kept between these paints, so they cover a first load, a scroll by one
        // line, by a whole screen and backwards; the last top leaves about half the rows beyond
        // the data.
        for (int32_t Top : {0, 1, 5000, 5001, 5000 + C.Visible, 2, 1000000 / C.Bpl - C.Visible / 2}) {
            const int Before = W.ReloadCount();
            for (int32_t Row = 0; Row < C.Visible; ++Row) {
                const int32_t Line = Top + Row;
                auto Bytes = W.Line(Line, C.Visible, C.Bpl);
                const int64_t First = int64_t(Line) * C.Bpl;
                // A row that starts beyond the data wants 0 bytes, and the last row may be short:
                // at 7 per line, 1000000 bytes end in a line of one.
                const size_t Want = size_t(std::clamp<int64_t>(int64_t(Data.size()) - First, 0, C.Bpl));
                ASSERT_EQ(Bytes.size(), Want) << Line;
                ASSERT_TRUE(std::equal(Bytes.begin(), Bytes.end(), Data.begin() + First)) << Line;
            }
            EXPECT_LE(W.ReloadCount() - Before, C.MaxReloads) << "top " << Top;
        }
    }
}

TEST(HexWindow, ShortLastLineSmallStreamsAndTallScreens) {
    std::vector<uint8_t> Data = Counting(17);
    TMemoryStream Small(Data);
    THexWindow W;
    W.Attach(&Small);
    EXPECT_EQ(W.Line(1, 10, 16).size(), 1u);
    EXPECT_EQ(W.Line(1, 10, 16)[0], Data[16]);
    EXPECT_EQ(W.Line(0, 10, 16).size(), 16u);

    // More lines than the window holds: every line still reads in bounds.
    std::vector<uint8_t> Big = Counting(20000);
    TMemoryStream S(Big);
    // Attaching again drops the loaded state, so bytes buffered from the small stream cannot be
    // returned for this one.
    W.Attach(&S);
    for (int32_t Line = 0; Line < 1250; Line += 37) {
        auto Bytes = W.Line(Line, 400, 16);
        ASSERT_EQ(Bytes.size(), 16u);
        EXPECT_TRUE(std::equal(Bytes.begin(), Bytes.end(), Big.begin() + Line * 16)) << Line;
    }
    W.Attach(nullptr);
    EXPECT_TRUE(W.Line(0, 10, 16).empty());
}

}  // namespace
}  // namespace rec
