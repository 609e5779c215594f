#include "mailreader/html_to_rtf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace rec::mail {
namespace {

constexpr const char* kHeader =
    "{\\rtf1\\ansi\\deff0\\uc1{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil\\fcharset2 Symbol;}}{\\colortbl;";
constexpr const char* kBullet =
    "\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent360{\\pntxtb\\'b7}}\\fi-360\\li360 ";

// The document after the colour table, without the closing brace.
std::string Body(const std::string& rtf) {
    size_t start = rtf.find("}\n");
    if (start == std::string::npos || rtf.empty() || rtf.back() != '}') return "<malformed>";
    return rtf.substr(start + 2, rtf.size() - start - 3);
}

// Unescaped braces balance and never close more than was opened.
bool BracesBalance(const std::string& rtf) {
    long depth = 0;
    for (size_t i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\') {
            ++i;
        } else if (rtf[i] == '{') {
            ++depth;
        } else if (rtf[i] == '}' && --depth < 0) {
            return false;
        }
    }
    return depth == 0;
}

TEST(HtmlToRtfTest, RendersTagsAsFormattedRuns) {
    struct Case {
        const char* html;
        const char* body;
    };
    const Case cases[] = {
        {"plain", "\\pard {\\fs20\\cf1 plain}"},
        {"", "\\pard "},
        {"a<b>bold</b>c", "\\pard {\\fs20\\cf1 a}{\\fs20\\cf1\\b bold}{\\fs20\\cf1 c}"},
        {"<B>x</b>", "\\pard {\\fs20\\cf1\\b x}"},
        {"<i><u>x</i>y</u>z", "\\pard {\\fs20\\cf1\\i\\ul x}{\\fs20\\cf1\\ul y}{\\fs20\\cf1 z}"},
        // Entities are kept as written.
        {"a &amp; b &lt;c&gt;", "\\pard {\\fs20\\cf1 a &amp; b &lt;c&gt;}"},
        // Line feeds and carriage returns of the source are dropped; BR breaks.
        {"a\r\nb<br>c", "\\pard {\\fs20\\cf1 ab}\\par\n\\pard {\\fs20\\cf1 c}"},
        {"<h3>t</h3>x", "\\pard {\\fs24\\cf1 t}{\\fs20\\cf1 x}"},
        {"<h1>a</h1><h7>b</h7>", "\\pard {\\fs12\\cf1 a}{\\fs54\\cf1 b}"},
        {"<font size=1><font size=7>x</font>y</font>z", "\\pard {\\fs60\\cf1 x}{\\fs12\\cf1 y}{\\fs20\\cf1 z}"},
        {"<font size = 5>x", "\\pard {\\fs36\\cf1 x}"},
        {"<font size=\"6\">x", "\\pard {\\fs44\\cf1 x}"},
        {"<font size=0>x", "\\pard {\\fs60\\cf1 x}"},
        {"<font size=99999999999999>x", "\\pard {\\fs60\\cf1 x}"},
        {"<font size=big>x", "\\pard {\\fs20\\cf1 x}"},
        {"<font>x</font>y", "\\pard {\\fs20\\cf1 x}{\\fs20\\cf1 y}"},
        // A pop with nothing saved changes nothing.
        {"<b></font>x", "\\pard {\\fs20\\cf1\\b x}"},
        // Headings only change the size.
        {"<h2><b>x</h2>y", "\\pard {\\fs18\\cf1\\b x}{\\fs20\\cf1 y}"},
        {"<p>a</p><div class=x>b", "\\pard {\\fs20\\cf1 a}{\\fs20\\cf1 b}"},
        // Characters RTF reserves, and text beyond ASCII.
        {"{x}\\y", "\\pard {\\fs20\\cf1 \\{x\\}\\\\y}"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "\\pard {\\fs20\\cf1 caf\\u233? \\u8364?}"},
        {"\xF0\x9F\x98\x80", "\\pard {\\fs20\\cf1 \\u-10179?\\u-8704?}"},
        {"a\tb\x01", "\\pard {\\fs20\\cf1 a\\tab b\\'01}"},
        // Bytes that are not UTF-8 stand for themselves.
        {"\xE9t\xC3", "\\pard {\\fs20\\cf1 \\u233?t\\u195?}"},
        {"\xC3<b>\xA9", "\\pard {\\fs20\\cf1 \\u195?}{\\fs20\\cf1\\b \\u169?}"},
    };
    for (const Case& c : cases) {
        std::string rtf = HTMLtoRTF(c.html);
        EXPECT_EQ(rtf.rfind(kHeader, 0), 0u) << c.html;
        EXPECT_EQ(Body(rtf), c.body) << c.html;
    }
}

TEST(HtmlToRtfTest, FontColourGoesToTheColourTable) {
    std::string rtf = HTMLtoRTF("<font size=3 color=\"#FF0000\">red</font><font color='#00ff80'>g</font>"
                                "<font color=#12345>x<font color=#12345G>y");
    EXPECT_EQ(rtf, std::string(kHeader) +
                       "\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red0\\green255\\blue128;}\n"
                       "\\pard {\\fs24\\cf2 red}{\\fs20\\cf3 g}{\\fs20\\cf1 x}{\\fs20\\cf1 y}}");
}

TEST(HtmlToRtfTest, ListItemsBecomeBulletedLines) {
    EXPECT_EQ(Body(HTMLtoRTF("<ul><li>one</li>\n<li>two</li></ul>after")),
              std::string("\\pard \\par\n") + kBullet + "{\\fs20\\cf1 one}\\par\n" + kBullet +
                  "{\\fs20\\cf1 two}\\par\n\\pard \\par\n\\pard {\\fs20\\cf1 after}");
    // A bold item keeps its bullet; text outside the list has none.
    EXPECT_EQ(Body(HTMLtoRTF("x<UL><LI><b>y</b></UL>")),
              std::string("\\pard {\\fs20\\cf1 x}\\par\n") + kBullet + "{\\fs20\\cf1\\b y}\\par\n\\pard \\par\n\\pard ");
}

TEST(HtmlToRtfTest, WalkKeepsOneRecordPerTag) {
    TRichFont base;
    base.Name = "Serif";
    base.Size = 11;
    THtmlRichText rich = WalkHtml("ab<b>cd<br><ul>e", base);
    EXPECT_EQ(rich.Text, "abcd\ne");
    ASSERT_EQ(rich.Records.size(), 3u);
    EXPECT_EQ(rich.Records[0].Position, 2u);
    EXPECT_TRUE(rich.Records[0].Font.Bold);
    EXPECT_EQ(rich.Records[0].Font.Name, "Serif");
    EXPECT_EQ(rich.Records[1].Position, 5u);
    EXPECT_FALSE(rich.Records[1].Bullet);
    EXPECT_TRUE(rich.Records[2].Bullet);
    EXPECT_EQ(HTMLtoRTF("x", base).rfind("{\\rtf1\\ansi\\deff0\\uc1{\\fonttbl{\\f0\\fnil Serif;}", 0), 0u);
}

TEST(HtmlToRtfTest, DamagedInputEndsCleanly) {
    // An unclosed tag runs to the end of the text.
    EXPECT_EQ(Body(HTMLtoRTF("a<b")), "\\pard {\\fs20\\cf1 a}");
    EXPECT_EQ(Body(HTMLtoRTF("a<font size=")), "\\pard {\\fs20\\cf1 a}");
    EXPECT_EQ(Body(HTMLtoRTF("<<>>x>")), "\\pard {\\fs20\\cf1 >x>}");

    // Huge attributes and huge tag names.
    std::string huge = "<font color=\"" + std::string(1 << 20, 'f') + "\" size=" + std::string(1 << 20, '9') + ">x";
    EXPECT_EQ(Body(HTMLtoRTF(huge)), "\\pard {\\fs60\\cf1 x}");
    EXPECT_EQ(Body(HTMLtoRTF("<" + std::string(1 << 20, 'B') + ">x")), "\\pard {\\fs20\\cf1 x}");
    EXPECT_EQ(Body(HTMLtoRTF("<font " + std::string(1 << 20, '=') + ">x")), "\\pard {\\fs20\\cf1 x}");

    // Deep nesting stays within the saved-font limit; the walk goes on.
    std::string deep;
    for (int k = 0; k < 5000; ++k) deep += "<font size=7>";
    deep += "x";
    for (int k = 0; k < 5000; ++k) deep += "</font>";
    deep += "y";
    THtmlRichText rich = WalkHtml(deep);
    EXPECT_EQ(rich.Records.size(), THtmlRichText::kMaxFormatRecords);
    EXPECT_EQ(rich.Text, "xy");
    EXPECT_TRUE(BracesBalance(HTMLtoRTF(deep)));

    // More tags than records: the text after the last record keeps its format.
    std::string many;
    for (int k = 0; k < 1500; ++k) many += k % 2 == 0 ? "<b>a" : "</b>b";
    EXPECT_EQ(WalkHtml(many).Records.size(), THtmlRichText::kMaxFormatRecords);
    EXPECT_TRUE(BracesBalance(HTMLtoRTF(many)));

    // Random bytes drawn from the characters the walk reacts to.
    const std::string alphabet = "<>=\"' /#bBiuUlLfontsizecolrhH17\r\n\t{}\\&;\xC3\xA9\xF0\x9F\x80";
    uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round) {
        std::string input;
        for (int k = 0; k < 400; ++k) {
            seed = seed * 1103515245u + 12345u;
            input.push_back(alphabet[(seed >> 16) % alphabet.size()]);
        }
        std::string rtf = HTMLtoRTF(input);
        ASSERT_TRUE(BracesBalance(rtf)) << input;
        ASSERT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    }
}

}  // namespace
}  // namespace rec::mail
