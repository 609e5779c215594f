// Wildcard masks over names (UTF-8; compared character by character).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rec {

// AnyChar matches one character, AnyString any run of characters (also none);
// other characters match when equal, or, without CaseSensitive, when their
// upper-case forms are equal.
bool MatchesMask(std::string_view Name, std::string_view Mask, char32_t AnyChar, bool CaseSensitive,
                 char32_t AnyString);
// Name matches one of Masks, tried in list order.
bool MatchesMaskList(std::string_view Name, const std::vector<std::string>& Masks, char32_t AnyChar,
                     bool CaseSensitive, char32_t AnyString);

}  // namespace rec
