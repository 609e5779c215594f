/*
 * Runs one table of texts through both conversions, UTF-16 to UTF-8 and back, then checks that a
 * surrogate without its partner becomes a single replacement character while the ordinary letter
 * beside it survives.
 */
#include "foundation/utf_text.h"

#include <gtest/gtest.h>

namespace rec {
namespace {

TEST(UtfText, CodeUnitsToUtf8AndBack) {
    const struct {
        std::u16string Units;
        std::string Utf8;
    } cases[] = {
        {u"abc", "abc"},
        {u"\u00E5\u65E5", "\xC3\xA5\xE6\x97\xA5"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},  // a surrogate pair
    };
    for (auto& c : cases) {
        EXPECT_EQ(Utf16ToUtf8(c.Units), c.Utf8);
        EXPECT_EQ(Utf8ToUtf16(c.Utf8), c.Units);
    }
    // Unpaired surrogates become U+FFFD.
    EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', char16_t(0xD800)}), "a\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDC00), u'b'}), "\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace rec
