// ASCII letter case, the one way the program folds it: names of files,
// sections, keys, tags and extensions compare and convert their letters A-Z
// and a-z only; every other byte (UTF-8 included) stays as it is, whatever
// the locale. (The class library's Trim is in foundation/utf_text.h.)
#pragma once

#include <string>
#include <string_view>

namespace rec {

constexpr char UpperAsciiChar(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C; }
constexpr char LowerAsciiChar(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

std::string UpperAscii(std::string_view S);
std::string LowerAscii(std::string_view S);
// Equal but for ASCII letter case.
bool SameText(std::string_view A, std::string_view B);
// S begins with Prefix, but for ASCII letter case.
bool StartsText(std::string_view Prefix, std::string_view S);

}  // namespace rec
