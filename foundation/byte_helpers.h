// Hex texts, byte comparisons and byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rec {

// A blank and two upper-case hex digits per byte: {0x0A, 0xFF} gives " 0A FF".
std::string BytesToHex(const void* Buffer, size_t Count);
// Two upper-case hex digits per byte, no separator.
std::string BytesToHexString(const void* Buffer, size_t Count);
// The value of one hex digit (either case), -1 for any other character.
int HexValue(char c);
// Byte i := the pair of characters 2i, 2i+1 (high nibble first, either case); a
// pair holding a non-hex character gives 0. Decodes Text.size() / 2 bytes, at
// most Buffer.size(); returns how many were written.
size_t HexToBytes(std::string_view Text, std::span<uint8_t> Buffer);

bool MemEqual(const void* A, const void* B, size_t Count);
bool BytesEqual(const void* A, const void* B, size_t LenA, size_t LenB);
size_t CountDifferentBytes(const void* A, const void* B, size_t Count);

constexpr uint32_t SwapBytes32(uint32_t Value) {
    return (Value >> 24) | ((Value >> 8) & 0xFF00u) | ((Value << 8) & 0xFF0000u) | (Value << 24);
}
constexpr uint16_t SwapBytes16(uint16_t Value) { return static_cast<uint16_t>((Value >> 8) | (Value << 8)); }

// The text in the system code page (UTF-8 here), cut to at most 499 bytes on a
// character boundary, as the fixed 500-byte buffer of the system allowed.
std::string WideToAnsiString(std::string_view Text);

// File attributes of the system's file interface.
inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

// FAT attribute byte to file attributes: read-only, hidden, system, directory and
// archive stay; volume label (0x08) and 0x40 are dropped; nothing left gives the
// normal-file attribute 0x80.
uint32_t DosAttrToFileAttributes(uint8_t Attr);

}  // namespace rec
