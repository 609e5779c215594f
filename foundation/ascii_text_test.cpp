#include "foundation/ascii_text.h"

#include <gtest/gtest.h>

namespace rec {
namespace {

TEST(AsciiText, OnlyAsciiLettersChangeCase) {
    // "Ä" (C3 84) and "ä" (C3 A4) are left alone: bytes above 0x7F never fold.
    const std::string mixed = "Recovery.TXT \xC3\x84\xC3\xA4 [@`{~]";
    EXPECT_EQ(UpperAscii(mixed), "RECOVERY.TXT \xC3\x84\xC3\xA4 [@`{~]");
    EXPECT_EQ(LowerAscii(mixed), "recovery.txt \xC3\x84\xC3\xA4 [@`{~]");
    struct Case {
        const char *A, *B;
        bool Same;
    } cases[] = {
        {"HREF", "href", true},    {"Main", "mAIN", true},        {"", "", true},
        {"@", "`", false},         {"[", "{", false},             {"a", "ab", false},
        {"\xC3\x84", "\xC3\xA4", false},  // not folded
    };
    for (const Case& c : cases) EXPECT_EQ(SameText(c.A, c.B), c.Same) << c.A << " / " << c.B;
    EXPECT_TRUE(StartsText("http://", "HTTP://example"));
    EXPECT_FALSE(StartsText("https://", "http:"));
    EXPECT_TRUE(StartsText("", "x"));
}

}  // namespace
}  // namespace rec
