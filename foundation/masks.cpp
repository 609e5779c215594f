#include "foundation/masks.h"

#include <cwctype>

#include "foundation/utf_text.h"

namespace rec {

namespace {

// Upper case of the scripts names are mostly written in, the same in every
// locale; other characters go to the C library.
char32_t Upper(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
        (c >= 0x430 && c <= 0x44F))
        return c - 0x20;
    if (c == 0xFF) return 0x178;
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs: even upper, odd lower, except the shifted runs.
        const bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        const bool lower =
            shifted ? c % 2 == 0 : (c % 2 == 1 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F);
        return lower ? c - 1 : c;
    }
    return static_cast<char32_t>(std::towupper(static_cast<wint_t>(c)));
}

}  // namespace

bool MatchesMask(std::string_view NameText, std::string_view MaskText, char32_t AnyChar, bool CaseSensitive,
                 char32_t AnyString) {
    const std::u32string name = Utf8ToCodePoints(NameText);
    const std::u32string mask = Utf8ToCodePoints(MaskText);
    const auto same = [&](char32_t n, char32_t m) {
        return n == m || m == AnyChar || (!CaseSensitive && Upper(n) == Upper(m));
    };
    // Linear backtracking: on a mismatch, let the last AnyString take one more
    // character. Gives the same answers as trying every split recursively.
    size_t i = 0, j = 0;
    size_t starMask = std::u32string::npos, starName = 0;
    while (i < name.size()) {
        if (j < mask.size() && mask[j] == AnyString) {
            starMask = j++;
            starName = i;
        } else if (j < mask.size() && same(name[i], mask[j])) {
            ++i, ++j;
        } else if (starMask != std::u32string::npos) {
            j = starMask + 1;
            i = ++starName;
        } else {
            return false;
        }
    }
    while (j < mask.size() && mask[j] == AnyString) ++j;
    return j == mask.size();
}

bool MatchesMaskList(std::string_view Name, const std::vector<std::string>& Masks, char32_t AnyChar,
                     bool CaseSensitive, char32_t AnyString) {
    for (const auto& mask : Masks)
        if (MatchesMask(Name, mask, AnyChar, CaseSensitive, AnyString)) return true;
    return false;
}

}  // namespace rec
