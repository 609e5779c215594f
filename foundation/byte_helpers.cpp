/*
 * Turns bytes into hex text and back, compares memory blocks, and adapts texts and attribute bytes
 * to the system's conventions. Both hex writers go through Hex, and HexToBytes reads its digits
 * through HexValue, whose -1 marks a bad character.
 */
#include "foundation/byte_helpers.h"

#include <cstring>

#include "foundation/utf_text.h"

namespace rec {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string Hex(const void* Buffer, size_t Count, bool Blank) {
    const auto* p = static_cast<const uint8_t*>(Buffer);
    std::string out;
    out.reserve(Count * (Blank ? 3 : 2));
    for (size_t i = 0; i < Count; ++i) {
        if (Blank) out += ' ';
        out += kHexDigits[p[i] >> 4];
        out += kHexDigits[p[i] & 0x0F];
    }
    return out;
}

}  // namespace

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string BytesToHex(const void* Buffer, size_t Count) { return Hex(Buffer, Count, true); }
std::string BytesToHexString(const void* Buffer, size_t Count) { return Hex(Buffer, Count, false); }

size_t HexToBytes(std::string_view Text, std::span<uint8_t> Buffer) {
    size_t n = Text.size() / 2;
    if (n > Buffer.size()) n = Buffer.size();
    for (size_t i = 0; i < n; ++i) {
        const int hi = HexValue(Text[2 * i]);
        const int lo = HexValue(Text[2 * i + 1]);
        // Either bad digit zeroes the whole byte, so "1z" gives 0 and not 0x10.
        Buffer[i] = hi < 0 || lo < 0 ? 0 : static_cast<uint8_t>(hi << 4 | lo);
    }
    return n;
}

// A zero Count is answered before memcmp is reached, so null pointers are allowed with it.
bool MemEqual(const void* A, const void* B, size_t Count) { return Count == 0 || std::memcmp(A, B, Count) == 0; }

bool BytesEqual(const void* A, const void* B, size_t LenA, size_t LenB) {
    // The lengths are compared first, so MemEqual never reads past the shorter block.
    return LenA == LenB && MemEqual(A, B, LenA);
}

size_t CountDifferentBytes(const void* A, const void* B, size_t Count) {
    const auto* a = static_cast<const uint8_t*>(A);
    const auto* b = static_cast<const uint8_t*>(B);
    size_t n = 0;
    for (size_t i = 0; i < Count; ++i) n += a[i] != b[i];
    return n;
}

std::string WideToAnsiString(std::string_view Text) { return std::string(Text.substr(0, Utf8CutLength(Text, 499))); }

uint32_t DosAttrToFileAttributes(uint8_t Attr) {
    // The mask is 0x01 + 0x02 + 0x04 + 0x10 + 0x20, so 0x28 (archive and volume label) gives 0x20.
    const uint32_t kept = Attr & 0x37u;
    return kept ? kept : 0x80u;
}

}  // namespace rec
