// Charset conversion and the small string helpers of the mail reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rec::mail {

// Converts ISO-2022-JP text to Shift-JIS; text without escape sequences comes
// back unchanged.
std::string JisToShiftJis(std::string_view text);

// Removes, in place, every character of text that occurs in set; returns text.
std::string& RemoveChars(std::string& text, std::string_view set);

// Copy of text with "<" as "&lt;" and ">" as "&gt;"; everything else unchanged.
std::string EscapeAngles(std::string_view text);

// Converts text between two iconv charset names; nothing when iconv does not
// know a charset or the text is not valid in the source charset.
std::optional<std::string> ConvertCharset(std::string_view text, const char* from, const char* to);

// Text of a message in UTF-8. A charset that iconv knows is converted from
// (a byte sequence invalid in it becomes U+FFFD); without a charset, text
// holding ISO-2022-JP escape sequences is converted from that; otherwise (no
// charset, UTF-8, an unknown name) the bytes stay as they are with every
// invalid UTF-8 sequence replaced by U+FFFD.
std::string ToUtf8(std::string_view text, std::string_view charset);

bool IsValidUtf8(std::string_view text);

// The bytes as valid UTF-8: each byte of an invalid sequence becomes U+FFFD.
std::string ValidUtf8(std::string_view text);

// At most width bytes of UTF-8 text, cut before a character that would not fit.
std::string CutUtf8(std::string_view text, size_t width);

// Blank of C's isspace (space, tab, line feed, vertical tab, form feed,
// carriage return).
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Value of a hexadecimal digit (either case); -1 for any other byte.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace rec::mail
