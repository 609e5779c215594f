#include "foundation/text_encoding.h"

#include <gtest/gtest.h>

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
