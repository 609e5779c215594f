/*
 * Checks the RTF to text conversion on small documents with their expected text, and on nesting
 * far beyond the depth limit, where both the result and the time count.
 */
#include "mailreader/rtf_text.h"

#include <gtest/gtest.h>

#include <chrono>

namespace rec::mail {
namespace {

TEST(RtfText, KeepsBodyTextAndDropsTables) {
    // Besides regular text the cases cover broken input: an escape cut after one digit, and
    // closing braces before any group was opened.
    const std::pair<const char*, const char*> cases[] = {
        {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}\\f0 Hello\\par World}",
         "Hello\nWorld"},
        {"{\\rtf1 a\\tab b\\line c}", "a\tb\nc"},
        {"{\\rtf1\\ansi\\ansicpg1252 caf\\'e9}", "caf\xC3\xA9"},
        {"{\\rtf1\\ansi\\ansicpg932 \\'93\\'fa}", "\xE6\x97\xA5"},
        {"{\\rtf1\\uc1 \\u26085?\\u-3? end}", "\xE6\x97\xA5\xEF\xBF\xBD end"},
        {"{\\rtf1 {\\*\\htmltag64 <p>}text{\\*\\generator x;}}", "text"},
        {"{\\rtf1 \\{braces\\} and \\\\}", "{braces} and \\"},
        {"{\\rtf1 {\\pict\\pngblip 89504e47}after}", "after"},
        {"{\\rtf1 cut \\'4", "cut "},
        {"}}}{{ odd", " odd"},
    };
    for (const auto& [rtf, text] : cases) {
        SCOPED_TRACE(rtf);
        EXPECT_EQ(RtfToText(rtf), text);
    }
}

TEST(RtfText, DeepNestingIsOnePass) {
    std::string rtf = "{\\rtf1 ";
    // Of the 200001 groups, 255 go on the stack and 199746 are only counted, yet the closing
    // braces still have to balance.
    rtf += std::string(200000, '{') + "deep" + std::string(200000, '}') + "}";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RtfToText(rtf), "deep");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace rec::mail
