/*
 * Recognises a FAT boot sector and unpacks single FAT entries: DecodeFATEntry turns an entry
 * number into a byte offset with FATEntryOffset and passes both to DecodeFATEntryAt, which needs
 * the number again for the parity of 12-bit entries.
 */
#include "engine/fat/fat_structures.h"

namespace rec {

bool TDirEntryView::IsZero() const {
    for (uint8_t b : E)
        if (b) return false;
    return true;
}

uint8_t TDirEntryView::ShortNameChecksum() const {
    uint8_t sum = 0;
    for (size_t i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + E[i]);
    return sum;
}

bool IsFATBootSector(std::span<const uint8_t> Sector) {
    if (Sector.size() < 512) return false;
    if (Sector[510] != 0x55 || Sector[511] != 0xAA || Sector[0] != 0xEB) return false;
    const uint16_t bps = LoadLE16(Sector, 11);
    return bps == 512 || bps == 1024 || bps == 2048 || bps == 4096 || bps == 8192;
}

uint64_t FATEntryOffset(uint8_t FATType, uint32_t N) {
    switch (FATType) {
        case ftFAT12: return uint64_t{N} + N / 2;
        case ftFAT16: return uint64_t{N} * 2;
        default: return uint64_t{N} * 4;
    }
}

uint32_t DecodeFATEntryAt(uint8_t FATType, std::span<const uint8_t> Bytes, size_t Offset, uint32_t N) {
    switch (FATType) {
        case ftFAT12: {
            const uint16_t w = LoadLE16(Bytes, Offset);
            // Two entries share three bytes: entry 2 starts at offset 3 and takes the lower 12
            // bits of the word there, entry 3 starts at offset 4 (3 + 3 / 2) and takes the upper
            // 12.
            return (N & 1) ? (w >> 4) : (w & 0xFFF);
        }
        case ftFAT16: return LoadLE16(Bytes, Offset);
        default: return LoadLE32(Bytes, Offset) & 0x0FFFFFFF;
    }
}

uint32_t DecodeFATEntry(uint8_t FATType, std::span<const uint8_t> Fat, uint32_t N) {
    const uint64_t ofs = FATEntryOffset(FATType, N);
    if (ofs >= Fat.size()) return 0;
    return DecodeFATEntryAt(FATType, Fat, static_cast<size_t>(ofs), N);
}

}  // namespace rec
