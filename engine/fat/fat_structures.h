// FAT on-disk structures: the boot sector's parameter block, FAT entries of
// 12, 16 and 32 bits, 32-byte directory entries and long-name entries, read
// field by field from little-endian bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace rec {

inline uint16_t LoadLE16(std::span<const uint8_t> B, size_t Ofs) {
    if (Ofs + 2 > B.size()) return 0;
    return static_cast<uint16_t>(B[Ofs] | (B[Ofs + 1] << 8));
}
inline uint32_t LoadLE32(std::span<const uint8_t> B, size_t Ofs) {
    if (Ofs + 4 > B.size()) return 0;
    return static_cast<uint32_t>(B[Ofs]) | (static_cast<uint32_t>(B[Ofs + 1]) << 8) |
           (static_cast<uint32_t>(B[Ofs + 2]) << 16) | (static_cast<uint32_t>(B[Ofs + 3]) << 24);
}
inline void StoreLE16(std::span<uint8_t> B, size_t Ofs, uint16_t V) {
    if (Ofs + 2 > B.size()) return;
    B[Ofs] = static_cast<uint8_t>(V);
    B[Ofs + 1] = static_cast<uint8_t>(V >> 8);
}

inline constexpr size_t kBootSectorKept = 90;

// The first 90 bytes of a FAT boot sector with its fields.
struct TFATBootSector {
    std::array<uint8_t, kBootSectorKept> Bytes{};

    uint16_t BPB_BytesPSec() const { return LoadLE16(Bytes, 11); }
    uint8_t BPB_SecPerClus() const { return Bytes[13]; }
    uint16_t BPB_RsvdSecCnt() const { return LoadLE16(Bytes, 14); }
    uint8_t BPB_NumFATs() const { return Bytes[16]; }
    uint16_t BPB_RootEntCnt() const { return LoadLE16(Bytes, 17); }
    uint16_t BPB_TotSec16() const { return LoadLE16(Bytes, 19); }
    uint16_t BPB_FATsz16() const { return LoadLE16(Bytes, 22); }
    uint32_t BPB_TotSec32() const { return LoadLE32(Bytes, 32); }
    uint32_t BPB_FATsz32() const { return LoadLE32(Bytes, 36); }
    uint32_t BPB_RootClus() const { return LoadLE32(Bytes, 44); }
    uint16_t BPB_BkBootSec() const { return LoadLE16(Bytes, 50); }

    void SetBytesPSec(uint16_t V) { StoreLE16(Bytes, 11, V); }
    void SetSecPerClus(uint8_t V) { Bytes[13] = V; }
    void SetNumFATs(uint8_t V) { Bytes[16] = V; }
};

inline constexpr size_t kDirEntrySize = 32;
using TDirEntry = std::array<uint8_t, kDirEntrySize>;

inline constexpr uint8_t faReadOnly = 0x01;
inline constexpr uint8_t faHidden = 0x02;
inline constexpr uint8_t faSystem = 0x04;
inline constexpr uint8_t faVolumeLabel = 0x08;
inline constexpr uint8_t faDirectory = 0x10;
inline constexpr uint8_t faArchive = 0x20;
inline constexpr uint8_t faLongName = 0x0F;

inline constexpr uint8_t kDeletedMark = 0xE5;
// Byte 12 of a short entry: the base or the extension is shown in lower case.
inline constexpr uint8_t kLowerCaseBase = 0x08;
inline constexpr uint8_t kLowerCaseExtension = 0x10;

// Field access of one directory entry.
struct TDirEntryView {
    const TDirEntry& E;
    uint8_t First() const { return E[0]; }
    uint8_t Attr() const { return E[11]; }
    uint16_t CreateTime() const { return LoadLE16(E, 14); }
    uint16_t CreateDate() const { return LoadLE16(E, 16); }
    uint16_t AccessDate() const { return LoadLE16(E, 18); }
    uint16_t ClusterHigh() const { return LoadLE16(E, 20); }
    uint16_t WriteTime() const { return LoadLE16(E, 22); }
    uint16_t WriteDate() const { return LoadLE16(E, 24); }
    uint16_t ClusterLow() const { return LoadLE16(E, 26); }
    uint32_t FileSize() const { return LoadLE32(E, 28); }
    uint32_t FirstCluster() const { return (static_cast<uint32_t>(ClusterHigh()) << 16) | ClusterLow(); }
    bool IsDeleted() const { return E[0] == kDeletedMark; }
    bool IsLongName() const { return Attr() == faLongName && ClusterLow() == 0; }
    bool IsZero() const;
    // The checksum of the 8.3 name (bytes 0-10) that its long-name entries carry.
    uint8_t ShortNameChecksum() const;
};

// FAT entry classes.
inline constexpr uint8_t ecLink = 1;
inline constexpr uint8_t ecFree = 2;
inline constexpr uint8_t ecBad = 4;
inline constexpr uint8_t ecEnd = 8;

// FAT type codes, following the cluster count.
inline constexpr uint8_t ftFAT12 = 1;
inline constexpr uint8_t ftFAT16 = 2;
inline constexpr uint8_t ftFAT32 = 3;

// 512, 1024, 2048, 4096 or 8192 bytes per sector, the signature and the jump.
bool IsFATBootSector(std::span<const uint8_t> Sector);

// Entry N of a FAT held in Fat (bytes from the FAT's start); 0 when the entry
// lies outside the bytes.
uint32_t DecodeFATEntry(uint8_t FATType, std::span<const uint8_t> Fat, uint32_t N);
// Entry N stored at Offset of Bytes (0 where the bytes end).
uint32_t DecodeFATEntryAt(uint8_t FATType, std::span<const uint8_t> Bytes, size_t Offset, uint32_t N);
// Byte offset of entry N within its FAT.
uint64_t FATEntryOffset(uint8_t FATType, uint32_t N);

}  // namespace rec
