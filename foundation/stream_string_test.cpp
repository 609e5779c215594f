/*
 * Checks the string records byte by byte and through round trips, using memory streams. Good
 * records are written and read back, while damaged ones are assembled by hand with Record, because
 * the writers cannot produce them. The cases cover cutting at the size limit, restoring the
 * position after a failed read, odd wide lengths and a stream that refuses writes.
 */
#include "foundation/stream_string.h"

#include <gtest/gtest.h>

#include <vector>

using namespace rec;

namespace {

// Length is stored as given and need not match Text.size(), which lets a case claim more text than
// it holds.
std::vector<uint8_t> Record(uint16_t Marker, uint16_t Length, const std::vector<uint8_t>& Text) {
    std::vector<uint8_t> r = {static_cast<uint8_t>(Marker), static_cast<uint8_t>(Marker >> 8),
                              static_cast<uint8_t>(Length), static_cast<uint8_t>(Length >> 8)};
    r.insert(r.end(), Text.begin(), Text.end());
    return r;
}

// A stream whose writes always fail.
class TBrokenStream : public TMemoryStream {
public:
    // Zero bytes transferred is a short write, so WriteBuffer raises EWriteError and the record
    // writers have to turn that into false.
    int64_t Write(const void*, int64_t) override { return 0; }
};

}  // namespace

TEST(StreamString, WideRoundTripAndLayout) {
    TMemoryStream s;
    // The literal is split before the e, which would otherwise be read as another digit of the hex
    // escape.
    const std::string text = "Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80";  // umlauts and a surrogate pair
    ASSERT_TRUE(WriteWideStringToStream(s, text));
    ASSERT_TRUE(WriteWideStringToStream(s, ""));
    const std::vector<uint8_t> head(s.Data().begin(), s.Data().begin() + 6);
    EXPECT_EQ(head, (std::vector<uint8_t>{0xFF, 0xAA, 16, 0, 'G', 0}));  // 8 UTF-16 units
    // The first record is 4 header bytes plus 8 units of 2 bytes; the empty text still takes a
    // 4-byte header, 24 in all.
    EXPECT_EQ(s.Size(), 4 + 16 + 4);

    s.SetPosition(0);
    std::string back = "stale";
    ASSERT_TRUE(ReadWideStringFromStream(s, back));
    EXPECT_EQ(back, text);
    ASSERT_TRUE(ReadWideStringFromStream(s, back));
    EXPECT_EQ(back, "");
    EXPECT_FALSE(ReadWideStringFromStream(s, back));  // end of stream
}

TEST(StreamString, LongTextsAreCutOnCharacterBoundaries) {
    TMemoryStream s;
    ASSERT_TRUE(WriteWideStringToStream(s, std::string(1500, 'a')));
    EXPECT_EQ(s.Data()[2] | s.Data()[3] << 8, 2048);
    s.SetPosition(0);
    std::string back;
    ASSERT_TRUE(ReadWideStringFromStream(s, back));
    EXPECT_EQ(back, std::string(1024, 'a'));

    // A pair that would straddle unit 1024 is dropped whole.
    TMemoryStream pair;
    ASSERT_TRUE(WriteWideStringToStream(pair, std::string(1023, 'b') + "\xf0\x9f\x98\x80"));
    // The text has 1023 + 2 = 1025 units. Cutting at 1024 would keep only the high surrogate, so
    // 1023 units or 2046 bytes are written.
    EXPECT_EQ(pair.Data()[2] | pair.Data()[3] << 8, 2046);

    // 8-bit form: at most 2048 bytes, never inside a UTF-8 sequence.
    TMemoryStream narrow;
    ASSERT_TRUE(WriteStringToStream(narrow, std::string(2047, 'c') + "\xc3\xa4" + "more"));
    narrow.SetPosition(0);
    ASSERT_TRUE(ReadStringFromStream(narrow, back));
    // The two-byte character would end at byte 2049, so it is dropped whole and the text stops at
    // 2047.
    EXPECT_EQ(back, std::string(2047, 'c'));
}

TEST(StreamString, BadRecordsFailAndLeaveThePosition) {
    struct Case {
        const char* What;
        std::vector<uint8_t> Bytes;
    };
    // The 2049-byte case supplies all its text, so only the length limit can reject it; the cut
    // cases run out of bytes at different stages of the read.
    const Case cases[] = {
        {"wrong marker", Record(0xAAFE, 2, {'h', 0})},
        {"length above 2048", Record(0xAAFF, 2049, std::vector<uint8_t>(2049, 'x'))},
        {"text cut short", Record(0xAAFF, 10, {'h', 0, 'i', 0})},
        {"length cut short", {0xFF, 0xAA, 0x02}},
        {"marker cut short", {0xFF}},
    };
    for (const auto& c : cases) {
        for (bool wide : {true, false}) {
            std::vector<uint8_t> bytes = {1, 2, 3};  // something before the record
            bytes.insert(bytes.end(), c.Bytes.begin(), c.Bytes.end());
            TMemoryStream s(bytes);
            // Starting at 3 tells a return to the record's start from a plain rewind to 0.
            s.SetPosition(3);
            std::string text = "stale";
            const bool ok = wide ? ReadWideStringFromStream(s, text) : ReadStringFromStream(s, text);
            EXPECT_FALSE(ok) << c.What;
            EXPECT_EQ(text, "") << c.What;
            EXPECT_EQ(s.Position(), 3) << c.What;
        }
    }
}

TEST(StreamString, OddWideLengthReadsAllBytesAndWholeUnits) {
    std::vector<uint8_t> bytes = Record(0xAAFF, 5, {'a', 0, 'b', 0, 'X'});
    bytes.push_back(0x42);  // the next byte after the record
    TMemoryStream s(bytes);
    std::string text;
    ASSERT_TRUE(ReadWideStringFromStream(s, text));
    EXPECT_EQ(text, "ab");
    // 4 header bytes and all 5 text bytes are consumed, though only 4 of them form units, so the
    // stream stands on the 0x42.
    EXPECT_EQ(s.Position(), 9);
}

TEST(StreamString, BrokenStreamWritesReportFailure) {
    TBrokenStream s;
    EXPECT_FALSE(WriteWideStringToStream(s, "x"));
    EXPECT_FALSE(WriteStringToStream(s, "x"));
}
