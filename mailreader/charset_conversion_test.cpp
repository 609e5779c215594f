#include "mailreader/charset_conversion.h"

#include <gtest/gtest.h>

namespace rec::mail {
namespace {

const std::string kToJis = "\x1b$B";
const std::string kToAscii = "\x1b(B";

TEST(CharsetConversionTest, JisToShiftJisCases) {
    EXPECT_EQ(JisToShiftJis(kToJis + "\x30\x21" + kToAscii), "\x88\x9f");
    EXPECT_EQ(JisToShiftJis(kToJis + "\x5f\x21" + kToAscii), "\xe0\x40");
    EXPECT_EQ(JisToShiftJis("ab" + kToJis + "\x24\x22" + "\x1b(J" + "cd"), "ab\x82\xa0" "cd");
    // Text without escapes, including other charsets, passes unchanged.
    EXPECT_EQ(JisToShiftJis("caf\xe9 \xc3\xa9.pdf"), "caf\xe9 \xc3\xa9.pdf");
    // JIS C 6226 (ESC $ @) switches to pass-through.
    EXPECT_EQ(JisToShiftJis("\x1b$@\x30\x21"), "\x30\x21");
    // A double-byte run cut after its first byte ends the output there.
    EXPECT_EQ(JisToShiftJis(kToJis + "\x30\x21\x30"), "\x88\x9f");
    // An escape at the very end is consumed without reading past the text.
    EXPECT_EQ(JisToShiftJis("a\x1b$"), "a");
}

TEST(CharsetConversionTest, EveryJisCellMatchesIconv) {
    int compared = 0;
    for (int j1 = 0x21; j1 <= 0x7e; ++j1) {
        for (int j2 = 0x21; j2 <= 0x7e; ++j2) {
            std::string jis = kToJis + static_cast<char>(j1) + static_cast<char>(j2) + kToAscii;
            std::optional<std::string> expected = ConvertCharset(jis, "ISO-2022-JP", "SHIFT_JIS");
            if (!expected) continue;  // a cell without a character
            ASSERT_EQ(JisToShiftJis(jis), *expected) << std::hex << j1 << " " << j2;
            ++compared;
        }
    }
    EXPECT_GT(compared, 6000);
}

TEST(CharsetConversionTest, RemoveCharsAndEscapeAngles) {
    std::string text = "line one\r\nline two\r\n";
    EXPECT_EQ(RemoveChars(text, "\r\n"), "line oneline two");
    std::string unchanged = "abc";
    EXPECT_EQ(RemoveChars(unchanged, ""), "abc");
    std::string empty;
    EXPECT_EQ(RemoveChars(empty, "a"), "");
    EXPECT_EQ(EscapeAngles("J\xc3\xbcrgen <j@example.org> & co"), "J\xc3\xbcrgen &lt;j@example.org&gt; & co");
}

TEST(CharsetConversionTest, ConvertCharsetReportsUnknownAndInvalid) {
    EXPECT_EQ(ConvertCharset("caf\xe9", "ISO-8859-1", "UTF-8"), std::optional<std::string>("caf\xc3\xa9"));
    EXPECT_FALSE(ConvertCharset("abc", "NO-SUCH-CHARSET", "UTF-8"));
    EXPECT_FALSE(ConvertCharset("\xff\xfe", "UTF-8", "UTF-16LE"));
}

}  // namespace
}  // namespace rec::mail
