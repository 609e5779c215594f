/*
 * Checks the table parser from outside, through ParseFileSigTable alone. One test reads a table
 * that mixes comments, quoting and number forms and compares the records as one-line summaries.
 * The other feeds one faulty line at a time and expects the exact message, the line number and the
 * records read before it.
 */
#include "engine/raw/file_sig_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/raw/file_sig_test_support.h"

using namespace rec;
using namespace rec::test_support;

TEST(FileSigTable, ReadsEveryField) {
    const std::string table =
        "# comment | with bars\r\n"
        "\n"
        "BMP | Windows bitmap | image/bmp | picture | size at 2 | 0:\"BM\" 6:00000000 15:000000 | 0 | 4 | 2 | 1 | 0\r\n"
        "   # indented comment\n"
        "X1 | a \"quoted | bar\" text | | | | 0x10:\"a b\"0d\"|\" 0:ff | -5 | 0 | 0x7FFFFFFF | -2147483648 | -0x10\n"
        "RIFF|||||0:\"RIFF\"";
    std::vector<TFileSig> sigs;
    std::string error = "unset";
    // The last line lacks its numbers.
    EXPECT_FALSE(ParseFileSigTable(table, sigs, error));
    // Comment and blank lines count too, which makes the RIFF line the sixth.
    EXPECT_EQ(error, "line 6: expected 11 fields, found 6");
    // The bar inside quotes did not split the X1 description, and its missing third pattern shows
    // as no bytes at offset 0.
    EXPECT_EQ(Summaries(sigs), (std::vector<std::string>{
                                   "BMP|Windows bitmap|image/bmp|picture|size at 2|424D@0 00000000@6 000000@15|0 4 2 1 0",
                                   "X1|a \"quoted | bar\" text||||6120620D7C@16 FF@0 @0|-5 0 2147483647 -2147483648 -16",
                               }));
    // The parser appends, so the two records from the first call must go before the count below
    // means anything.
    sigs.clear();
    EXPECT_TRUE(ParseFileSigTable(table.substr(0, table.find("RIFF|")), sigs, error));
    EXPECT_EQ(sigs.size(), 2u);
}

TEST(FileSigTable, FaultyLines) {
    const std::string good = "OK | | | | | 0:00 | 0 | 0 | 0 | 0 | 0\n";
    // The open quote in 0:"abc swallows the five bars after it, which is why that case reports six
    // fields instead of a bad pattern. The 512 hex digits make 256 bytes, one above the limit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"jpg | | | | | 0:FFD8 | 0 | 0 | 0 | 0 | 0", "extension must be upper-case letters and digits: jpg"},
        {" | | | | | 0:FFD8 | 0 | 0 | 0 | 0 | 0", "extension must have 1 to 8 characters"},
        {"TOOLONGEXT | | | | | 0:FFD8 | 0 | 0 | 0 | 0 | 0", "extension must have 1 to 8 characters"},
        {"A | | | | | | 0 | 0 | 0 | 0 | 0", "expected 1 to 3 patterns"},
        {"A | | | | | 0:01 1:02 2:03 3:04 | 0 | 0 | 0 | 0 | 0", "expected 1 to 3 patterns"},
        {"A | | | | | 0:FG | 0 | 0 | 0 | 0 | 0", "bad hex byte in pattern: 0:FG"},
        {"A | | | | | 0:ABC | 0 | 0 | 0 | 0 | 0", "bad hex byte in pattern: 0:ABC"},
        {"A | | | | | 0:\"abc | 0 | 0 | 0 | 0 | 0", "expected 11 fields, found 6"},
        {"A | | | | | 0:\"\" | 0 | 0 | 0 | 0 | 0", "empty pattern: 0:\"\""},
        {"A | | | | | FFD8 | 0 | 0 | 0 | 0 | 0", "pattern without offset: FFD8"},
        {"A | | | | | -1:FFD8 | 0 | 0 | 0 | 0 | 0", "negative pattern offset: -1:FFD8"},
        {"A | | | | | 0:" + std::string(512, 'A') + " | 0 | 0 | 0 | 0 | 0",
         "pattern longer than 255 bytes: 0:" + std::string(512, 'A')},
        {"A | | | | | 0:FFD8 | 0 | 3 | 0 | 0 | 0", "size field width must be 0, 1, 2 or 4"},
        {"A | | | | | 0:FFD8 | 0 | 4 | 2147483648 | 0 | 0", "size field offset does not fit 32 bits: 2147483648"},
        {"A | | | | | 0:FFD8 | 12a | 0 | 0 | 0 | 0", "default size is not a number: \"12a\""},
        {"A | | | | | 0:FFD8 | 0 | 0 | 0 | 0 | ", "size addend is not a number: \"\""},
    };
    for (const auto& [line, message] : cases) {
        // Cut short because one case is over 500 characters long.
        SCOPED_TRACE(line.substr(0, 60));
        std::vector<TFileSig> sigs;
        std::string error;
        // The good text ends in a newline and another one follows, so the faulty line is number 3.
        EXPECT_FALSE(ParseFileSigTable(good + "\n" + line + "\n" + good, sigs, error));
        EXPECT_EQ(error, "line 3: " + message);
        // The good line behind the faulty one must not be read: parsing stops at the first error.
        EXPECT_EQ(sigs.size(), 1u);
    }
}
