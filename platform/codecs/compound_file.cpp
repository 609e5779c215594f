/*
 * Turns the bytes of a compound file into a flat vector of directory entries and walks the tree
 * linking them. Open checks the header and fixes the sector size and count, then ReadFat builds
 * the chain table that ReadDirectory needs to follow the directory from sector to sector. An
 * entry's position in FEntries is its id, which RootChildren relies on when it follows links.
 * Damaged chains or links shorten the result, while a bad header or a missing root entry makes
 * Open return false.
 */
#include "platform/codecs/compound_file.h"

#include <algorithm>
#include <cstring>

namespace rec::codecs {

namespace {

constexpr uint32_t MaxRegularSector = 0xFFFFFFFA;
constexpr uint32_t EndOfChain = 0xFFFFFFFE;
constexpr uint32_t FreeSector = 0xFFFFFFFF;
constexpr size_t HeaderBytes = 512;
constexpr size_t HeaderDifatEntries = 109;
constexpr size_t HeaderDifatOffset = 0x4C;
constexpr size_t EntryBytes = 128;

uint16_t U16(std::span<const uint8_t> B, size_t At) { return static_cast<uint16_t>(B[At] | (B[At + 1] << 8)); }
// Each byte is widened before it is shifted, since a high byte shifted by 24 as an int would reach
// the sign bit.
uint32_t U32(std::span<const uint8_t> B, size_t At) {
    return uint32_t{B[At]} | (uint32_t{B[At + 1]} << 8) | (uint32_t{B[At + 2]} << 16) | (uint32_t{B[At + 3]} << 24);
}

}  // namespace

std::span<const uint8_t> TCompoundFile::Sector(uint32_t N) const {
    if (N >= FSectorCount) return {};
    // The product is formed in size_t because with 4096-byte sectors the offset of sector 0x100000
    // no longer fits in 32 bits.
    return FData.subspan((size_t{N} + 1) * FSectorSize, FSectorSize);
}

uint32_t TCompoundFile::Next(uint32_t N) const { return N < FFat.size() ? FFat[N] : EndOfChain; }

bool TCompoundFile::Open(std::span<const uint8_t> Data) {
    FData = Data;
    FFat.clear();
    FEntries.clear();
    FMajor = 0;
    FSectorSize = 0;
    FSectorCount = 0;
    // The length test comes first: memcmp and the fixed header offsets read below need these 512
    // bytes.
    if (Data.size() < HeaderBytes || std::memcmp(Data.data(), CompoundSignature, sizeof CompoundSignature) != 0)
        return false;
    if (U16(Data, 0x1C) != 0xFFFE) return false;
    const uint16_t major = U16(Data, 0x1A);
    const uint16_t shift = U16(Data, 0x1E);
    if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return false;
    FMajor = major;
    FSectorSize = uint32_t{1} << shift;
    // The header fills sector -1; sector N starts at (N + 1) * size.
    const size_t whole = Data.size() / FSectorSize;
    // The division drops a partial last sector: 1600 bytes at 512 give whole = 3, so two sectors
    // follow the header.
    FSectorCount = whole > 1 ? static_cast<uint32_t>(std::min<size_t>(whole - 1, MaxRegularSector)) : 0;
    if (FSectorCount == 0) return false;
    if (!ReadFat(U32(Data, 0x2C), U32(Data, 0x44), U32(Data, 0x48))) return false;
    return ReadDirectory(U32(Data, 0x30));
}

bool TCompoundFile::ReadFat(uint32_t FatSectors, uint32_t FirstDifat, uint32_t DifatSectors) {
    const uint32_t perSector = FSectorSize / 4;
    // Only the table's part that describes sectors inside the data is read.
    const uint32_t needed = (FSectorCount + perSector - 1) / perSector;
    // The header's count can be any value, so it is capped: 300 sectors of 512 bytes need (300 +
    // 127) / 128 = 3 table sectors. The cap also bounds the reserve below.
    const uint32_t count = std::min(FatSectors, needed);
    // Sectors that no table sector describes keep FreeSector, which is above MaxRegularSector and
    // so ends a chain that reaches them.
    FFat.assign(FSectorCount, FreeSector);

    std::vector<uint32_t> fatSectors;
    fatSectors.reserve(count);
    for (size_t i = 0; i < HeaderDifatEntries && fatSectors.size() < count; ++i)
        fatSectors.push_back(U32(FData, HeaderDifatOffset + 4 * i));
    // The master table's own chain: each of its sectors holds perSector - 1
    // table sector numbers and, last, the number of the next one.
    std::vector<bool> seen(FSectorCount, false);
    uint32_t difat = FirstDifat;
    for (uint32_t k = 0; k < DifatSectors && fatSectors.size() < count; ++k) {
        const std::span<const uint8_t> s = Sector(difat);
        // Sector's range check must come first, as only a number inside the data may index seen.
        if (s.empty() || seen[difat]) break;
        seen[difat] = true;
        for (uint32_t i = 0; i + 1 < perSector && fatSectors.size() < count; ++i) fatSectors.push_back(U32(s, 4 * i));
        difat = U32(s, FSectorSize - 4);
    }
    for (size_t k = 0; k < fatSectors.size(); ++k) {
        const std::span<const uint8_t> s = Sector(fatSectors[k]);
        if (s.empty()) continue;  // a table sector beyond the data: its sectors stay unknown
        // The position k decides which sectors are described: with 128 numbers per sector, k = 2
        // covers sectors 256 to 383. An unreadable table sector therefore keeps its slot.
        const size_t first = k * perSector;
        for (uint32_t i = 0; i < perSector && first + i < FFat.size(); ++i) FFat[first + i] = U32(s, 4 * i);
    }
    return true;
}

bool TCompoundFile::ReadDirectory(uint32_t First) {
    std::vector<bool> seen(FSectorCount, false);
    for (uint32_t s = First; s <= MaxRegularSector;) {
        const std::span<const uint8_t> bytes = Sector(s);
        if (bytes.empty() || seen[s]) break;
        seen[s] = true;
        for (size_t at = 0; at + EntryBytes <= bytes.size(); at += EntryBytes) {
            const std::span<const uint8_t> e = bytes.subspan(at, EntryBytes);
            TRawEntry r;
            // The stored length counts bytes. Capping it at the 64 bytes of the name field keeps
            // the length, type and links behind it from being read as characters.
            const uint16_t nameBytes = std::min<uint16_t>(U16(e, 0x40), 64);
            for (size_t i = 0; i + 1 < nameBytes; i += 2) {
                const char16_t c = static_cast<char16_t>(U16(e, i));
                if (c == 0) break;
                r.Entry.Name.push_back(c);
            }
            const uint8_t type = e[0x42];
            // Other types are kept as Unknown, because dropping an entry would shift the ids of
            // those after it.
            r.Entry.Type = (type == 1 || type == 2 || type == 5) ? static_cast<TCompoundEntryType>(type)
                                                                 : TCompoundEntryType::Unknown;
            r.Left = U32(e, 0x44);
            r.Right = U32(e, 0x48);
            r.Child = U32(e, 0x4C);
            r.Entry.StartSector = U32(e, 0x74);
            r.Entry.Size = FMajor == 3 ? uint64_t{U32(e, 0x78)} : (uint64_t{U32(e, 0x7C)} << 32 | U32(e, 0x78));
            FEntries.push_back(std::move(r));
        }
        s = Next(s);
    }
    return !FEntries.empty() && FEntries[0].Entry.Type == TCompoundEntryType::Root;
}

std::vector<TCompoundEntry> TCompoundFile::RootChildren() const {
    std::vector<TCompoundEntry> out;
    if (FEntries.empty()) return out;
    // In-order walk with an explicit stack; each entry is taken at most once,
    // so links that loop or point back end the walk of that branch.
    std::vector<bool> taken(FEntries.size(), false);
    taken[0] = true;
    std::vector<uint32_t> stack;
    const auto pushLeft = [&](uint32_t Id) {
        while (Id != NoStream && Id < FEntries.size() && !taken[Id]) {
            // Marked when pushed, not when popped, so a left link back into the current path ends
            // the descent and no id is stacked twice.
            taken[Id] = true;
            stack.push_back(Id);
            Id = FEntries[Id].Left;
        }
    };
    pushLeft(FEntries[0].Child);
    while (!stack.empty()) {
        const uint32_t id = stack.back();
        stack.pop_back();
        // An Unknown entry is not listed, but its subtrees are still walked.
        if (FEntries[id].Entry.Type != TCompoundEntryType::Unknown) out.push_back(FEntries[id].Entry);
        pushLeft(FEntries[id].Right);
    }
    return out;
}

}  // namespace rec::codecs
