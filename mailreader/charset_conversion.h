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

// A name from a message in UTF-8: converted from charset (the charset of its
// encoded word) or, without one, from ISO-2022-JP when it holds escape
// sequences; "" when it needs no conversion or cannot be converted.
std::string NameToUtf8(std::string_view name, std::string_view charset);

// Converts text between two iconv charset names; nothing when iconv does not
// know a charset or the text is not valid in the source charset.
std::optional<std::string> ConvertCharset(std::string_view text, const char* from, const char* to);

}  // namespace rec::mail
