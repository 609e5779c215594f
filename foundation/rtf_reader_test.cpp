/*
 * Checks the RTF reader from small hand-written documents up to the bodies of mail stores. The
 * small cases compare exact text, formats and alignment. The large ones check that deep nesting,
 * stray braces and damaged bytes still give a result, and that this result is valid UTF-8. The
 * mail bodies come from a fixture script and are left out where the shared samples are absent.
 */
#include "foundation/rtf_reader.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/text_encoding.h"
#include "tests/fixtures/fixture_builder.h"

namespace rec {
namespace {

// The text a reader of the document sees, for a table of small documents.
TEST(RtfReader, TextOfSmallDocuments) {
    struct Case {
        const char* Rtf;
        const char* Text;
    } cases[] = {
        {"{\\rtf1\\ansi plain\\par second}", "plain\nsecond"},
        {"{\\rtf1\\ansi a\\\\b\\{c\\}d\\tab e\\line f}", "a\\b{c}d\te\u2028f"},
        {"{\\rtf1\\ansi caf\\'e9 \\u233?t\\u-10179?\\u-8704?}", "caf\u00e9 \u00e9t\U0001F600"},
        {"{\\rtf1\\ansi\\uc2 x\\u8364\\'80\\'80y\\uc0\\u8364 z}", "x\u20acy\u20acz"},
        {"{\\rtf1\\ansi\\ansicpg1251 \\'c0\\'e1}", "\u0410\u0431"},
        {"{\\rtf1\\ansi\\ansicpg932 \\'93\\'fa\\'96\\'7b}", "\u65e5\u672c"},
        {"{\\rtf1\\ansi caf\\'c3\\'a9}", "caf\u00e9"},  // UTF-8 bytes with no code page named
        {"{\\rtf1{\\info{\\title Hidden}}{\\*\\unknown gone}{\\pict 0102ff}shown}", "shown"},
        {"{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}}", "link"},
        {"{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}text}", "text"},
        {"{\\rtf1 a\\emdash b\\~c\\bullet}", "a\u2014b\u00a0c\u2022"},
        {"{\\rtf1 cut \\'", "cut "},
        {"{\\rtf1 cut \\'4", "cut "},
        {"{\\rtf1 {\\*\\htmltag64 <p>}text{\\*\\generator x;}}", "text"},
        {"{\\rtf1\\uc1 \\u26085?\\u-3? end}", "\u65e5\ufffd end"},
        {"{\\rtf1 \\verylongcontrolwordthatgoesonandonandonpastthirtytwoletters123456789012345 ok}", "ok"},
        {"no rtf at all", "no rtf at all"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Rtf);
        // Paragraph ends appear as '\n', while \line gives U+2028 and stays within its paragraph.
        EXPECT_EQ(ReadRtf(c.Rtf).PlainText(), c.Text);
    }
    // Leading blanks are allowed, but the backslash is needed: "{rtf" is not RTF.
    EXPECT_TRUE(IsRtf("  {\\rtf1 x}"));
    EXPECT_FALSE(IsRtf("{rtf"));
}

TEST(RtfReader, FormatsAndAlignment) {
    const TRtfDocument doc = ReadRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}}"
        "{\\colortbl;\\red255\\green0\\blue0;}"
        "\\pard\\qc\\f1\\fs32\\cf1\\b Bold\\b0  plain {\\i\\ul it}\\par\\pard\\qr right}");
    ASSERT_EQ(doc.Paragraphs.size(), 2u);
    const auto& first = doc.Paragraphs[0];
    EXPECT_EQ(first.Align, TRtfAlign::Center);
    ASSERT_EQ(first.Runs.size(), 3u);
    EXPECT_EQ(first.Runs[0].Text, "Bold");
    EXPECT_TRUE(first.Runs[0].Format.Bold);
    EXPECT_EQ(first.Runs[0].Format.Font, "Courier New");
    EXPECT_EQ(first.Runs[0].Format.HalfPoints, 32);
    // \cf1 is the entry after the table's leading ';'.
    EXPECT_EQ(first.Runs[0].Format.Rgb, 0xFF0000);
    // Of the two blanks after \b0 the first ends the control word and only the second is text.
    EXPECT_EQ(first.Runs[1].Text, " plain ");
    EXPECT_FALSE(first.Runs[1].Format.Bold);
    EXPECT_TRUE(first.Runs[2].Format.Italic && first.Runs[2].Format.Underline);
    EXPECT_EQ(doc.Paragraphs[1].Align, TRtfAlign::Right);
    EXPECT_FALSE(doc.Paragraphs[1].Runs[0].Format.Italic);  // the group ended
}

// Deep nesting and unbalanced braces stay bounded: the state stack stops at
// its limit and the text still comes through.
TEST(RtfReader, HostileNestingIsBounded) {
    std::string deep = "{\\rtf1 ";
    // The 200001 opening braces store 255 states and count the other 199746. The 300000 closing
    // ones use up both and leave 99999 with nothing to close, after which the text must still
    // arrive.
    deep += std::string(200000, '{') + "\\b deep" + std::string(300000, '}') + " after";
    const TRtfDocument doc = ReadRtf(deep);
    EXPECT_EQ(doc.PlainText(), "deep after");
    // Each pair of backslashes is one escaped backslash, so half of them remain.
    EXPECT_EQ(ReadRtf(std::string(100000, '\\')).PlainText(), std::string(50000, '\\'));
}

// Closing braces before any group opens, and deep nesting read in one pass.
TEST(RtfReader, UnbalancedBracesAndDeepNestingAreOnePass) {
    // The blank is text here, since no control word stands before it to claim it.
    EXPECT_EQ(ReadRtf("}}}{{ odd").PlainText(), " odd");
    std::string deep = "{\\rtf1 ";
    deep += std::string(200000, '{') + "deep" + std::string(200000, '}') + "}";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadRtf(deep).PlainText(), "deep");
    // The limit is wide enough for a slow machine; it is there to catch work that grows with the
    // square of the depth.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

std::vector<std::string> MailRtfBodies() {
    const std::string dir = testing::BuildFixtureDir("mail_rtf_bodies.py", "mail_rtf");
    std::vector<std::string> out;
    // A folder that cannot be opened gives an empty list, which the caller's count check then
    // reports.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // The length test leaves out a file named just ".rtf".
            if (name.size() > 4 && name.ends_with(".rtf")) out.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    return out;
}

// RTF bodies of real mail stores (readpst's copies of the shared PST
// fixtures): the text reads as valid UTF-8 without the markup, and damaged
// copies still return.
TEST(RtfReader, MailStoreBodies) {
    if (!std::filesystem::exists(std::string(RECOVERY_SHARED_FIXTURES) + "/mail/pst"))
        GTEST_SKIP() << "no shared mail samples";
    const auto files = MailRtfBodies();
    // A fatal check, because with no files the loop below would pass without testing anything.
    ASSERT_GE(files.size(), 2u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::ifstream in(file, std::ios::binary);
        // Read in binary so that the bytes reach the reader unchanged. The braces keep this from
        // being parsed as a function declaration.
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_TRUE(IsRtf(bytes));
        const std::string text = ReadRtf(bytes).PlainText();
        EXPECT_TRUE(IsValidUtf8(text));
        EXPECT_FALSE(text.empty());
        // These words would show up if the text of a skipped group or of the font table leaked
        // into the document.
        EXPECT_EQ(text.find("\\htmltag"), std::string::npos);
        EXPECT_EQ(text.find("fonttbl"), std::string::npos);
        // Sampling every 97th byte keeps the run short, since each step reads the document twice:
        // once with that byte changed and once cut off before it.
        for (size_t at = 0; at < bytes.size(); at += 97) {
            std::string bad = bytes;
            // The mask is not zero, so the byte does change; an opening brace, 0x7B, becomes 0x21
            // and unbalances the groups.
            bad[at] = char(uint8_t(bad[at]) ^ 0x5A);
            EXPECT_TRUE(IsValidUtf8(ReadRtf(bad).PlainText()));
            EXPECT_TRUE(IsValidUtf8(ReadRtf(std::string_view(bytes).substr(0, at)).PlainText()));
        }
    }
}

}  // namespace
}  // namespace rec
