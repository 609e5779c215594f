/*
 * Checks the text Format produces for its conversions, the EConvertError it raises when pattern
 * and arguments disagree, and how FormatUntrusted turns to a second pattern when the first does
 * not suit the arguments. Round is tested here too, since the hash table takes its load limit from
 * it.
 */
#include "foundation/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace rec;

TEST(Format, ConversionsFollowTheClassLibraryRules) {
    EXPECT_EQ(Format("%02u.%02u.%04u %02u:%02u", 1u, 1u, 2010u, 12u, 0u), "01.01.2010 12:00");
    // %D equals %d, and a precision on an integer is a minimum digit count, so 7 under %.3d
    // becomes 007.
    EXPECT_EQ(Format("%d|%D|%5d|%-5d|%.3d", 42, 42, 42, 42, 7), "42|42|   42|42   |007");
    EXPECT_EQ(Format("%d", -5), "-5");
    EXPECT_EQ(Format("%05d", -5), "-0005");
    EXPECT_EQ(Format("%x|%X|%8Xh|%.4x", 255, 255, 0xABCu, 10), "FF|FF|     ABCh|000A");
    // The argument's own width decides the wrap: -1 passed as int gives 2^32 - 1, as int64_t 2^64
    // - 1.
    EXPECT_EQ(Format("%u", -1), "4294967295");
    EXPECT_EQ(Format("%u", int64_t{-1}), "18446744073709551615");
    EXPECT_EQ(Format("%d", int64_t{-9223372036854775807LL - 1}), "-9223372036854775808");
    // Without a precision %f prints two decimals. 2.25 is exact in binary, so 2.2 shows a tie that
    // is not rounded up.
    EXPECT_EQ(Format("%f|%.1f|%.0f", 2.5, 2.25, 3.0), "2.50|2.2|3");
    EXPECT_EQ(Format("%n", 1234567.891), "1,234,567.89");
    EXPECT_EQ(Format("%e", 1234.5), "1.23450000000000E+003");
    EXPECT_EQ(Format("%g", 0.5), "0.5");
    EXPECT_EQ(Format("%s and %s", "a", std::string("b")), "a and b");
    EXPECT_EQ(Format("[%-20.20s]", "notepad.exe"), "[notepad.exe         ]");
    EXPECT_EQ(Format("[%-5.5s]", "abcdefgh"), "[abcde]");
    EXPECT_EQ(Format("%.2s", "\xc3\xa4\xc3\xb6\xc3\xbc"), "\xc3\xa4\xc3\xb6");  // characters, not bytes
    EXPECT_EQ(Format("%4s|", "\xc3\xa4"), "   \xc3\xa4|");
    EXPECT_EQ(Format("100%%"), "100%");
    EXPECT_EQ(Format("%1:s %0:s", "a", "b"), "b a");
    EXPECT_EQ(Format("%*d", 4, 7), "   7");
    EXPECT_EQ(Format("%p", reinterpret_cast<const void*>(0x1234)), "0000000000001234");
    EXPECT_EQ(Format("%s", 'c'), "c");
}

TEST(Format, MismatchRaises) {
    EXPECT_THROW(Format("%d", "text"), EConvertError);
    EXPECT_THROW(Format("%s", 5), EConvertError);
    EXPECT_THROW(Format("%s %s", "one"), EConvertError);
    EXPECT_THROW(Format("%q", 1), EConvertError);
    EXPECT_THROW(Format("50%"), EConvertError);
    EXPECT_THROW(Format("%9:s", "a"), EConvertError);
}

TEST(Format, UntrustedPatternFallsBackToTheProgramsOwn) {
    // A language file that swapped the conversions must not reach the arguments wrongly.
    EXPECT_EQ(FormatUntrusted("%d Dateien in %s", "%s: %d files", "C:", 3), "C:: 3 files");
    EXPECT_EQ(FormatUntrusted("%s: %d Dateien", "%s: %d files", "C:", 3), "C:: 3 Dateien");
    // Five conversions meet one argument here, so the second pattern is used, and it may leave the
    // argument unused.
    EXPECT_EQ(FormatUntrusted("%s%s%s%s%s", "plain", 1), "plain");
    // Huge widths from outside are capped instead of allocating without bound.
    EXPECT_LE(FormatUntrusted("%999999999d", "%d", 1).size(), 4096u);
}

TEST(Format, RoundIsBankers) {
    // Ties go to the even neighbour: 1.5 and 2.5 both give 2.
    EXPECT_EQ(Round(0.5), 0);
    EXPECT_EQ(Round(1.5), 2);
    EXPECT_EQ(Round(2.5), 2);
    EXPECT_EQ(Round(-2.5), -2);
    EXPECT_EQ(Round(2.6), 3);
    EXPECT_EQ(Round(204.8), 205);
}
