/*
 * Checks the hex conversions, comparisons, byte swaps, attribute mapping and text cut against
 * fixed values, mostly at their edges. Buffers are prefilled with marker values, so that a write
 * beyond the reported count shows up.
 */
#include "foundation/byte_helpers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace rec;

TEST(ByteHelpers, HexTexts) {
    const uint8_t bytes[] = {0x0A, 0xFF, 0x00, 0x7c};
    EXPECT_EQ(BytesToHex(bytes, 2), " 0A FF");
    EXPECT_EQ(BytesToHexString(bytes, 4), "0AFF007C");
    EXPECT_EQ(BytesToHex(bytes, 0), "");

    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(HexToBytes("0aFfzz7", out), 3u);  // odd last character ignored
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0x00);  // "zz" is not hex
    EXPECT_EQ(out[3], 9);

    // A long text decodes whole, but never beyond the buffer.
    std::vector<uint8_t> data(300);
    // 7 is odd, so 300 steps pass through all 256 byte values and every digit pair is tried.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    const std::string hex = BytesToHexString(data.data(), data.size());
    std::vector<uint8_t> back(300);
    EXPECT_EQ(HexToBytes(hex, back), 300u);
    EXPECT_EQ(back, data);
    std::vector<uint8_t> small(10, 0xEE);
    // The span covers four of the ten bytes; the marker at index 4 shows that decoding stopped
    // there.
    EXPECT_EQ(HexToBytes(hex, std::span(small).first(4)), 4u);
    EXPECT_EQ(small[4], 0xEE);
}

TEST(ByteHelpers, ComparisonsAndByteOrder) {
    std::vector<uint8_t> a(512, 0x11), b(a);
    b[0] = 0;
    b[200] = 0;
    b[511] = 0;
    EXPECT_EQ(CountDifferentBytes(a.data(), b.data(), 512), 3u);
    // 511 bytes end at index 510, which leaves out the difference at 511.
    EXPECT_EQ(CountDifferentBytes(a.data(), b.data(), 511), 2u);
    EXPECT_FALSE(MemEqual(a.data(), b.data(), 512));
    // Covers indexes 1 to 199, the equal run between the changed bytes 0 and 200.
    EXPECT_TRUE(MemEqual(a.data() + 1, b.data() + 1, 199));
    EXPECT_TRUE(BytesEqual(a.data(), a.data(), 4, 4));
    EXPECT_FALSE(BytesEqual(a.data(), a.data(), 4, 5));
    EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
    EXPECT_EQ(SwapBytes16(0xAABB), 0xBBAA);
}

TEST(ByteHelpers, DosAttributes) {
    EXPECT_EQ(DosAttrToFileAttributes(0x00), 0x80u);
    EXPECT_EQ(DosAttrToFileAttributes(0x08), 0x80u);  // volume label only
    EXPECT_EQ(DosAttrToFileAttributes(0x48), 0x80u);
    EXPECT_EQ(DosAttrToFileAttributes(0x7F), 0x37u);
    EXPECT_EQ(DosAttrToFileAttributes(0x21), 0x21u);
}

TEST(ByteHelpers, WideToAnsiKeepsWholeCharacters) {
    EXPECT_EQ(WideToAnsiString("abc"), "abc");
    // The two-byte character takes bytes 498 and 499, so a plain cut at 499 would split it; the
    // whole character goes.
    const std::string longText = std::string(498, 'x') + "\xc3\xa4" + "tail";
    EXPECT_EQ(WideToAnsiString(longText), std::string(498, 'x'));
}
