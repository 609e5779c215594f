/*
 * Compares dotted version texts part by part as numbers, so 10 ranks above 3. Both texts are cut
 * at the dots and their part counts checked before anything is parsed. Pairs are then converted
 * from the left, and the first difference decides, so parts after it are not parsed.
 */
#include "foundation/versions.h"

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/byte_helpers.h"
#include "foundation/format.h"

namespace rec {

namespace {

// The views point into Text. An empty text gives one empty part, and so does each gap between
// adjacent separators.
std::vector<std::string_view> SplitAt(std::string_view Text, char Separator) {
    std::vector<std::string_view> parts;
    size_t pos = 0;
    for (;;) {
        const size_t end = Text.find(Separator, pos);
        parts.push_back(Text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (end == std::string_view::npos) return parts;
        pos = end + 1;
    }
}

}  // namespace

int StrToInt(std::string_view Text) {
    const std::string original(Text);
    const auto fail = [&]() -> int { throw EConvertError("'" + original + "' is not a valid integer value"); };
    while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
    while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
    bool negative = false;
    if (!Text.empty() && (Text.front() == '-' || Text.front() == '+')) {
        negative = Text.front() == '-';
        Text.remove_prefix(1);
    }
    int base = 10;
    if (!Text.empty() && Text.front() == '$') {
        base = 16;
        Text.remove_prefix(1);
    }
    if (Text.empty()) return fail();
    int64_t value = 0;
    for (char c : Text) {
        const int digit = HexValue(c);
        if (digit < 0 || digit >= base) return fail();
        value = value * base + digit;
        // Checking after every digit keeps the 64-bit value from overflowing: it enters a step at
        // 2^32 at most and leaves at 2^36 + 15 at most.
        if (value > int64_t{1} << 32) return fail();
    }
    if (negative) value = -value;
    // Hex may use all 32 bits and wraps: $FFFFFFFF returns -1, while decimal 4294967295 fails.
    if (base == 10 ? (value > INT32_MAX || value < INT32_MIN) : (value > UINT32_MAX || value < INT32_MIN))
        return fail();
    return static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(value)));
}

int CompareVersions(std::string_view A, std::string_view B) {
    const auto a = SplitAt(A, '.');
    const auto b = SplitAt(B, '.');
    if (a.size() != 4 || b.size() != 4) return -2;
    for (size_t i = 0; i < 4; ++i) {
        const int x = StrToInt(a[i]);
        const int y = StrToInt(b[i]);
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

}  // namespace rec
