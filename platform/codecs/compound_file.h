// A read-only reader of compound files (structured storage): the header, the
// master table (DIFAT), the sector allocation table and the directory, over a
// span of bytes held in memory. It answers which elements the root storage
// holds; stream contents are not read.
//
// Every sector number, chain and entry id read from the bytes is checked before
// it is used: a chain runs at most once over each sector of the span, the
// directory tree is walked once per entry with a depth limit, and sectors that
// lie beyond the span end what they would have held.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rec::codecs {

inline constexpr uint8_t CompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

enum class TCompoundEntryType : uint8_t { Unknown = 0, Storage = 1, Stream = 2, Root = 5 };

struct TCompoundEntry {
    std::u16string Name;  // at most 31 characters
    TCompoundEntryType Type = TCompoundEntryType::Unknown;
    uint64_t Size = 0;
    uint32_t StartSector = 0;
};

class TCompoundFile {
public:
    // Reads the header, the allocation table and the directory chain. False
    // when the bytes are not a compound file of sector shift 9 (version 3) or
    // 12 (version 4), or when the directory cannot be read from them. Data must
    // outlive the object.
    bool Open(std::span<const uint8_t> Data);

    // The elements directly below the root storage in the directory tree's
    // order: left subtree, the entry, right subtree (the names' sort order of
    // the format: shorter names first, then by upper-cased characters).
    std::vector<TCompoundEntry> RootChildren() const;

    uint16_t MajorVersion() const { return FMajor; }
    uint32_t SectorSize() const { return FSectorSize; }
    size_t EntryCount() const { return FEntries.size(); }

private:
    struct TRawEntry {
        TCompoundEntry Entry;
        uint32_t Left = 0, Right = 0, Child = 0;
    };
    static constexpr uint32_t NoStream = 0xFFFFFFFF;

    // Sector N's bytes, or an empty span when N lies outside the data.
    std::span<const uint8_t> Sector(uint32_t N) const;
    uint32_t Next(uint32_t N) const;
    bool ReadFat(uint32_t FatSectors, uint32_t FirstDifat, uint32_t DifatSectors);
    bool ReadDirectory(uint32_t First);

    std::span<const uint8_t> FData;
    uint16_t FMajor = 0;
    uint32_t FSectorSize = 0;
    uint32_t FSectorCount = 0;  // whole sectors in the data after the header
    std::vector<uint32_t> FFat;
    std::vector<TRawEntry> FEntries;
};

}  // namespace rec::codecs
