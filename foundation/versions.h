// Version texts of four dot-separated numbers.
#pragma once

#include <string_view>

namespace rec {

// 1 when A is newer than B, 0 when equal, -1 when older, -2 when either is not
// four dot-separated parts. A part that is not a number raises EConvertError.
int CompareVersions(std::string_view A, std::string_view B);

// The class library's StrToInt: optional sign and decimal digits (or '$' and hex
// digits) within 32 bits, surrounding blanks allowed; raises EConvertError otherwise.
int StrToInt(std::string_view Text);

}  // namespace rec
