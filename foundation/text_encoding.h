// Conversions of text bytes from files into UTF-8, through iconv.
#pragma once

#include <string>
#include <string_view>

namespace rec {

bool IsValidUtf8(std::string_view Bytes);
// Unpaired surrogates become U+FFFD; an odd last byte is dropped.
std::string Utf16LeToUtf8(std::string_view Bytes);
// The bytes 81, 8D, 8F, 90 and 9D, which the code page leaves undefined, become
// the control characters of the same number.
std::string Windows1252ToUtf8(std::string_view Bytes);
// Bytes of a Windows code page (932, 1251, ...) as UTF-8; a byte the code
// page does not define becomes U+FFFD. Code pages iconv does not know, and 0,
// are read as Windows-1252.
std::string CodePageToUtf8(std::string_view Bytes, int CodePage);
// A text file's bytes as UTF-8: UTF-16LE after the mark FF FE, UTF-8 after the
// mark EF BB BF, UTF-8 when the bytes are valid UTF-8, else Windows-1252.
std::string TextFileToUtf8(std::string_view Bytes);

}  // namespace rec
