/*
 * Folds and compares text byte by byte with the two constexpr helpers, so only ASCII letters are
 * affected.
 */
#include "foundation/ascii_text.h"

namespace rec {

std::string UpperAscii(std::string_view S) {
    std::string r(S);
    for (char& c : r) c = UpperAsciiChar(c);
    return r;
}

std::string LowerAscii(std::string_view S) {
    std::string r(S);
    for (char& c : r) c = LowerAsciiChar(c);
    return r;
}

bool SameText(std::string_view A, std::string_view B) {
    // Folding never changes a length, so unequal sizes settle it; the loop then indexes B safely
    // by A's size.
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (LowerAsciiChar(A[i]) != LowerAsciiChar(B[i])) return false;
    return true;
}

bool StartsText(std::string_view Prefix, std::string_view S) {
    return S.size() >= Prefix.size() && SameText(Prefix, S.substr(0, Prefix.size()));
}

}  // namespace rec
