#include "foundation/text_encoding.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <random>

using namespace rec;

TEST(TextEncoding, Utf8ValidityDecidesBetweenUtf8AndTheCodePage) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"\xC3\xA4", true},
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xC3", false},               // cut short
        {"\xC0\xAF", false},           // overlong '/'
        {"\xE0\x80\xAF", false},       // overlong
        {"\xED\xA0\x80", false},       // surrogate
        {"\xF4\x90\x80\x80", false},   // above U+10FFFF
        {"\xE4 ok", false},            // Windows-1252 a-umlaut
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(TextFileToUtf8("\xE4"), "\xC3\xA4");
    EXPECT_EQ(TextFileToUtf8("\xC3\xA4"), "\xC3\xA4");
}

TEST(TextEncoding, BrokenUtf16IsReplacedNotDropped) {
    // A lone low surrogate, a high surrogate before 'b', an odd last byte.
    EXPECT_EQ(Utf16LeToUtf8(std::string("a\0\x00\xDC" "b\0", 6)), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(Utf16LeToUtf8(std::string("\x00\xD8" "b\0" "c", 5)), "\xEF\xBF\xBD" "b");
    EXPECT_EQ(Utf16LeToUtf8(std::string("\x00\xD8", 2)), "\xEF\xBF\xBD");
    EXPECT_EQ(Windows1252ToUtf8("\x8D\x9F"), "\xC2\x8D\xC5\xB8");
}

// UTF-16LE decodes as iconv decodes it, an invalid unit giving U+FFFD: text of
// ASCII, other planes, pairs, lone halves, byte-order marks and odd lengths.
TEST(TextEncoding, Utf16DecodesAsIconvDoes) {
    // iconv given one unit, or a pair, at a time: what it refuses is U+FFFD.
    const auto iconvUtf8 = [](const std::string& In) {
        iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
        std::string out;
        for (size_t at = 0; at + 1 < In.size();) {
            const auto unit = [&](size_t i) { return static_cast<uint8_t>(In[i]) | static_cast<uint8_t>(In[i + 1]) << 8; };
            const bool pair = (unit(at) & 0xFC00) == 0xD800 && at + 3 < In.size() && (unit(at + 2) & 0xFC00) == 0xDC00;
            std::string piece = In.substr(at, pair ? 4 : 2);
            char buf[8];
            char* inp = piece.data();
            char* outp = buf;
            size_t inLeft = piece.size(), outLeft = sizeof buf;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
                out += "\xEF\xBF\xBD";
            else
                out.append(buf, static_cast<size_t>(outp - buf));
            at += piece.size();
        }
        iconv_close(cd);
        return out;
    };
    const uint16_t pool[] = {'a', 'Z', 0x00E5, 0x65E5, 0xFEFF, 0xFFFE, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD83D, 0xDE00, 0};
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        const int units = static_cast<int>(rng() % 12);
        for (int i = 0; i < units; ++i) {
            const uint16_t u = pool[rng() % std::size(pool)];
            bytes += static_cast<char>(u & 0xFF);
            bytes += static_cast<char>(u >> 8);
        }
        if (rng() % 4 == 0) bytes += 'x';
        ASSERT_EQ(Utf16LeToUtf8(bytes), iconvUtf8(bytes)) << round;
    }
}
