/*
 * Converts text between UTF-8, UTF-16 and code points, and offers a few helpers for UTF-8 strings.
 * Both conversions from UTF-8 read through DecodeUtf8, which turns malformed input into U+FFFD and
 * moves on, so no conversion fails or stops early. The helpers below work on bytes, which suits
 * UTF-8 because the bytes of a multi-byte character are all 0x80 or higher.
 */
#include "foundation/utf_text.h"

namespace rec {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at Text[Pos] and advances Pos past it.
char32_t DecodeUtf8(std::string_view Text, size_t& Pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(Text[i]); };
    const unsigned char b0 = byte(Pos);
    if (b0 < 0x80) {
        ++Pos;
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    // The smallest value that needs this length. It catches overlong forms: C0 80 decodes to 0,
    // which is below 0x80, and gives U+FFFD.
    char32_t least = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, least = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, least = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, least = 0x10000;
    } else {
        ++Pos;
        return kReplacement;
    }
    size_t i = Pos + 1;
    for (int k = 0; k < extra; ++k, ++i) {
        if (i >= Text.size() || (byte(i) & 0xC0) != 0x80) {
            // Pos stops at the byte that didn't fit, so that byte is decoded next: E2 82 41 gives
            // U+FFFD and then "A".
            Pos = i;
            return kReplacement;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    Pos = i;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

}  // namespace

// Surrogates and values above 0x10FFFF are written as U+FFFD, so the bytes added are valid UTF-8.
void AppendUtf8(std::string& Out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        Out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        Out += static_cast<char>(0xC0 | (cp >> 6));
        Out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        Out += static_cast<char>(0xE0 | (cp >> 12));
        Out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (cp >> 18));
        Out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u32string Utf8ToCodePoints(std::string_view Text) {
    std::u32string out;
    out.reserve(Text.size());
    // DecodeUtf8 moves pos on by at least one byte, so the loop ends on any input.
    for (size_t pos = 0; pos < Text.size();) out += DecodeUtf8(Text, pos);
    return out;
}

std::string CodePointsToUtf8(std::u32string_view Text) {
    std::string out;
    out.reserve(Text.size());
    for (char32_t cp : Text) AppendUtf8(out, cp);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view Text) {
    // A unit gives at most 3 bytes (a pair of them 4): the text is written
    // into room for the most, then cut to what it took.
    std::string out(Text.size() * 3, '\0');
    char* p = out.data();
    for (size_t i = 0; i < Text.size(); ++i) {
        char32_t cp = Text[i];
        if (cp < 0x80) {
            *p++ = static_cast<char>(cp);
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A
            // half without its partner becomes U+FFFD in the next branch.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (cp < 0x800) {
            *p++ = static_cast<char>(0xC0 | (cp >> 6));
        } else {
            if (cp < 0x10000) {
                *p++ = static_cast<char>(0xE0 | (cp >> 12));
            } else {
                *p++ = static_cast<char>(0xF0 | (cp >> 18));
                *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            }
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        }
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    out.resize(static_cast<size_t>(p - out.data()));
    return out;
}

std::u16string Utf8ToUtf16(std::string_view Text) {
    std::u16string out;
    out.reserve(Text.size());
    for (size_t pos = 0; pos < Text.size();) {
        const char32_t cp = DecodeUtf8(Text, pos);
        if (cp >= 0x10000) {
            // The reverse split: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give D83D
            // and lower bits 0x200 give DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

size_t Utf8CutLength(std::string_view Text, size_t MaxBytes) {
    if (Text.size() <= MaxBytes) return Text.size();
    // Text[n] is the first byte to be cut off. While it is a continuation byte the cut would split
    // a character, so it moves back: for 61 E2 82 AC and a limit of 3 the result is 1.
    size_t n = MaxBytes;
    while (n > 0 && (static_cast<unsigned char>(Text[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Removes control characters as well as blanks. The cast keeps bytes from 0x80 up from counting as
// negative and being trimmed. The result is a view into S and is valid only as long as that text.
std::string_view Trim(std::string_view S) {
    size_t b = 0;
    size_t e = S.size();
    while (b < e && static_cast<unsigned char>(S[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ') --e;
    return S.substr(b, e - b);
}

void ReplaceAll(std::string& Text, std::string_view From, std::string_view To) {
    if (From.empty()) return;
    size_t pos = 0;
    while ((pos = Text.find(From, pos)) != std::string::npos) {
        Text.replace(pos, From.size(), To);
        // Going on behind the inserted text keeps To from being searched again, so the loop ends
        // even when To contains From.
        pos += To.size();
    }
}

}  // namespace rec
