// The FAT analyser's per-sector work: FAT starts and copies, directory
// sectors and folder starts, the geometry of the volume being followed, and
// the drive with a rebuilt boot sector.
#include <algorithm>
#include <limits>

#include "engine/devices/device.h"
#include "engine/fat/fat_analyser.h"
#include "engine/fat/fat_directory.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_file.h"
#include "engine/fat/fat_items.h"
#include "engine/fat/fat_long_name.h"
#include "foundation/byte_helpers.h"
#include "foundation/debug_box.h"
#include "foundation/translation.h"

namespace rec {

namespace {

// Gives the exception log lines below an address to print; nothing else here uses it.
const void* ReturnAddress() { return __builtin_return_address(0); }

// Entry 0 of a FAT repeats the media byte in its low eight bits, so these are the values a FAT's
// first byte can take here. 0xFF is left out, which matters to the exact test in
// IsFirstFATSectorOf but not to the bit test in FATStartMatches.
constexpr uint8_t kMediaBytes[] = {0xF0, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE};
// Caps FAT lengths and also the sector total of a rebuilt volume, so both stay within a signed
// 32-bit number.
constexpr int64_t kMaxFATSize = 2147483647;

// Counts the entries that lie wholly inside the buffer. A FAT12 entry needs two bytes at offset
// index * 3 / 2, hence the Size - 2: 512 bytes give 510 * 2 / 3 + 1 = 341 entries, and the last
// one, index 340, takes bytes 510 and 511.
uint32_t EntriesInBuffer(uint8_t FATType, size_t Size) {
    switch (FATType) {
        case ftFAT32: return static_cast<uint32_t>(Size / 4);
        case ftFAT16: return static_cast<uint32_t>(Size / 2);
        default: return Size < 2 ? 0 : static_cast<uint32_t>(((Size - 2) * 2) / 3 + 1);
    }
}

// The attribute must equal the long-name value exactly, since a plain volume label shares one of
// its bits. A deleted piece passes too, because its mark 0xE5 has bit 0x40 set.
bool IsLongNameStart(const TDirEntry& E) { return E[11] == faLongName && LoadLE16(E, 26) == 0 && (E[0] & 0x40); }

}  // namespace

// Turns a FAT length in sectors into the number of clusters it can describe, less the two reserved
// entries at its front. Nine FAT12 sectors give 9 * 512 * 2 / 3 = 3072 entries, so 3070 clusters;
// a length of 0 gives 0 instead of wrapping below zero.
uint64_t TFATAnalyser::ClustersOfFAT(uint8_t FATType, uint64_t Size) {
    uint64_t n = 0;
    switch (FATType) {
        case ftFAT12: n = Size * 512 * 2 / 3; break;
        case ftFAT16: n = Size * 256; break;
        default: n = Size * 128; break;
    }
    return n > 2 ? n - 2 : 0;
}

TFATAnalyser::TFATAnalyser() = default;
TFATAnalyser::~TFATAnalyser() = default;

// ---- buffer routines ----

bool TFATAnalyser::FATStartMatches(const uint8_t* Buffer, size_t Size, uint8_t FATType) {
    // A loose test: the mask demands only that the bits of the pattern are set. With 0xF0 in the
    // table, any low byte from 0xF0 to 0xFF passes. For FAT12 the top four bits of the word are
    // ignored because they belong to entry 1.
    if (!Buffer) return false;
    const std::span<const uint8_t> b(Buffer, Size);
    for (uint8_t m : kMediaBytes) {
        switch (FATType) {
            case ftFAT12:
                if (Size >= 2 && (LoadLE16(b, 0) & (0x0F00 | m)) == (0x0F00 | m)) return true;
                break;
            case ftFAT16:
                if (Size >= 2 && (LoadLE16(b, 0) & (0xFF00 | m)) == (0xFF00 | m)) return true;
                break;
            case ftFAT32:
                if (Size >= 4 && (LoadLE32(b, 0) & (0x0FFFFF00u | m)) == (0x0FFFFF00u | m)) return true;
                break;
            default: return false;
        }
    }
    return false;
}

bool TFATAnalyser::IsFATStart(const uint8_t* Buffer, size_t Size) {
    return FATStartMatches(Buffer, Size, ftFAT32) || FATStartMatches(Buffer, Size, ftFAT16) ||
           FATStartMatches(Buffer, Size, ftFAT12);
}

// The strict counterpart of FATStartMatches: the media byte must be one of the table's values, and
// entry 1 must be an end-of-chain mark. For FAT12 the bytes F0 FF FF load as 0xFFFFF0, so entry 0
// is 0xFF0 and entry 1 is 0xFFF.
bool TFATAnalyser::IsFirstFATSectorOf(const uint8_t* Buffer, size_t Size, uint8_t FATType) {
    if (!Buffer) return false;
    const std::span<const uint8_t> b(Buffer, Size);
    const auto isMedia = [](uint32_t Low8) { return std::find(std::begin(kMediaBytes), std::end(kMediaBytes), Low8) != std::end(kMediaBytes); };
    switch (FATType) {
        case ftFAT12: {
            if (Size < 3) return false;
            const uint32_t word = b[0] | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16;
            return (word & 0xF00) == 0xF00 && isMedia(word & 0xFF) && (word >> 12) >= 0xFF8;
        }
        // The top two bits of entry 1 are the volume's clean-shutdown and disk-error flags and may
        // be cleared, so they are set before the compare: 0x7FFF becomes 0xFFFF and passes. The
        // FAT32 case does the same with 0x0C000000.
        case ftFAT16:
            return Size >= 4 && (LoadLE16(b, 0) >> 8) == 0xFF && isMedia(LoadLE16(b, 0) & 0xFF) &&
                   (LoadLE16(b, 2) | 0xC000u) >= 0xFFF8;
        case ftFAT32:
            return Size >= 8 && LoadLE32(b, 0) >> 8 == 0x0FFFFF && isMedia(LoadLE32(b, 0) & 0xFF) &&
                   ((LoadLE32(b, 4) | 0x0C000000u) & 0x0FFFFFFFu) >= 0x0FFFFFF8u;
        default: return false;
    }
}

uint8_t TFATAnalyser::FirstFATSectorType(const uint8_t* Buffer, size_t Size) {
    // The order matters. A FAT32 start F8 FF FF 0F and a FAT16 start F8 FF FF FF both pass the
    // FAT12 test on their first three bytes, so FAT12 may be tried only after the wider types have
    // failed.
    for (uint8_t type : {ftFAT32, ftFAT16, ftFAT12})
        if (IsFirstFATSectorOf(Buffer, Size, type)) return type;
    return 0;
}

// Returns 0 for an entry that doesn't fit in the buffer, which is also the value of a free
// cluster. Callers that must tell the two apart have to bound Index first, as DetectFATType does
// with EntriesInBuffer.
uint32_t TFATAnalyser::FATEntryInBuffer(const uint8_t* Buffer, size_t Size, uint32_t Index, uint8_t FATType) {
    if (!Buffer) return 0;
    const uint64_t ofs = FATEntryOffset(FATType, Index);
    const uint64_t width = FATType == ftFAT32 ? 4 : 2;
    if (ofs + width > Size) return 0;
    return DecodeFATEntry(FATType, std::span<const uint8_t>(Buffer, Size), Index);
}

// Tells the type from the links themselves: files stored in one piece leave entries that count up
// by one, and only the right entry width shows them. More than 32 such neighbours are needed, so a
// run of 34 links (33 pairs) is the shortest that decides. The outputs are left untouched when no
// type does.
bool TFATAnalyser::DetectFATType(const uint8_t* Buffer, size_t Size, uint32_t& MaxEntry, uint8_t& FATType,
                                 bool& MediaMatch) {
    for (uint8_t type : {ftFAT32, ftFAT16, ftFAT12}) {
        const uint32_t n = EntriesInBuffer(type, Size);
        const bool media = FATStartMatches(Buffer, Size, type);
        uint32_t pairs = 0, highest = 0;
        // With a media match, entries 0 and 1 are reserved and not links, so counting starts at 2.
        // Without one the buffer may come from the middle of a FAT, where entry 0 counts like the
        // rest.
        for (uint32_t i = media ? 2 : 0; i + 1 < n; ++i) {
            const uint32_t a = FATEntryInBuffer(Buffer, Size, i, type);
            const uint32_t b = FATEntryInBuffer(Buffer, Size, i + 1, type);
            // This takes in raw values, end-of-chain marks included, so MaxEntry is not
            // necessarily a cluster number.
            highest = std::max({highest, a, b});
            if (ClassifyEntry(type, a) == ecLink && ClassifyEntry(type, b) == ecLink && b == a + 1) ++pairs;
        }
        if (pairs > 32) {
            MaxEntry = highest;
            FATType = type;
            MediaMatch = media;
            return true;
        }
    }
    return false;
}

// Index moves on only when an entry was copied, so after a failed call it still equals the number
// of entries taken. The 64-bit product keeps a large Index from wrapping past the size check.
bool TFATAnalyser::NextEntryInBuffer(const uint8_t* Buffer, size_t Size, TDirEntry& Entry, uint32_t& Index) {
    if (!Buffer || uint64_t{Index} * kDirEntrySize + kDirEntrySize > Size) return false;
    std::copy_n(Buffer + size_t{Index} * kDirEntrySize, kDirEntrySize, Entry.begin());
    ++Index;
    return true;
}

// Recognises the first sector of a subfolder by its first two entries, "." and "..". The first
// holds the folder's own cluster and the second its parent's, 0 standing for the root by FAT
// convention. The outputs are set only on success.
bool TFATAnalyser::SubdirStartInBuffer(const uint8_t* Buffer, size_t Size, uint32_t& ParentCluster,
                                       uint32_t& OwnCluster) {
    TDirEntry a, b;
    uint32_t i = 0;
    if (!NextEntryInBuffer(Buffer, Size, a, i) || !NextEntryInBuffer(Buffer, Size, b, i)) return false;
    if (!(a[11] & faDirectory) || ShortName(a) != ".") return false;
    if (!(b[11] & faDirectory) || ShortName(b) != "..") return false;
    OwnCluster = TDirEntryView{a}.FirstCluster();
    ParentCluster = TDirEntryView{b}.FirstCluster();
    return true;
}

// A label is an entry with the volume bit and no start cluster. Unused entries need no test of
// their own, as their zero attribute fails the first check.
bool TFATAnalyser::HasVolumeLabel(const uint8_t* Buffer, size_t Size) {
    TDirEntry e;
    for (uint32_t i = 0; NextEntryInBuffer(Buffer, Size, e, i);) {
        const TDirEntryView v{e};
        if (!(v.Attr() & faVolumeLabel) || v.ClusterHigh() != 0 || v.ClusterLow() != 0) continue;
        // Long-name pieces carry the volume bit as well. Most drop out because bytes 20 and 21
        // hold name characters, but a name of eight characters puts its terminator there, and that
        // piece is the last of its run, marked with 0x40.
        if (v.Attr() == faLongName && (e[0] & 0x40)) continue;
        return true;
    }
    return false;
}

// Hands the shared long-name reader a source limited to this buffer. Index advances with each
// entry the reader takes, so the caller goes on behind the run and not inside it.
bool TFATAnalyser::ReadLongNameInBuffer(const uint8_t* Buffer, size_t Size, std::string& Name, TDirEntry& Entry,
                                        uint32_t& Index) {
    // The short entry must lie in the same bytes.
    const auto next = [&](TDirEntry& E) { return NextEntryInBuffer(Buffer, Size, E, Index); };
    return ReadLongNameRun(Entry, Name, next, "TFATAnalyser.ReadLongNameInBuffer") == TLongNameRead::Found;
}

// Steps over entries until it has one to report, preferring the long name and falling back to the
// short one. A first byte of 0 ends the directory, so it stops there even if bytes follow. Deleted
// entries are skipped only after their long-name run has been consumed, which keeps Index in step.
bool TFATAnalyser::NextNamedEntryInBuffer(const uint8_t* Buffer, size_t Size, bool IncludeDeleted,
                                          std::string& Name, TDirEntry& Entry, uint32_t& Index) {
    bool pending = false;  // Entry already holds the next entry to look at
    for (;;) {
        if (!pending && !NextEntryInBuffer(Buffer, Size, Entry, Index)) return false;
        pending = false;
        if (Entry[0] == 0) return false;
        if (IsLongNameStart(Entry)) {
            std::string longName;
            const bool found = ReadLongNameInBuffer(Buffer, Size, longName, Entry, Index);
            // The reader has stopped on an entry that is itself a long-name piece. Reading another
            // entry now would lose it, so pending makes the next round start with the one already
            // in Entry.
            if (found && Entry[11] == faLongName) {
                pending = true;  // a new run follows at once
                continue;
            }
            if (Entry[0] == 0) return false;
            Name = found ? longName : ShortName(Entry);
        } else {
            Name = ShortName(Entry);
        }
        if (Entry[0] == kDeletedMark && !IncludeDeleted) continue;
        return true;
    }
}

// Adds files and live subfolders of one buffer to Folder. DeletedOnly works only together with
// IncludeDeleted and filters files alone; live subfolders are still added. On return Index tells
// how far reading got, which AnalyseSec uses to see whether the folder may go on in the next
// sector.
void TFATAnalyser::AddEntriesOfBuffer(TFATDirectory& Folder, const uint8_t* Buffer, size_t Size, uint32_t& Index,
                                      bool IncludeDeleted, bool DeletedOnly) {
    Folder.EnsureChildren();
    // A volume can't have more clusters than the device has sectors, so the sector count serves as
    // a generous upper limit for start clusters before the cluster size is known.
    const uint32_t maxCluster = Device ? static_cast<uint32_t>(Device->TotalSec) : 0;
    std::string name;
    TDirEntry e;
    while (NextNamedEntryInBuffer(Buffer, Size, IncludeDeleted, name, e, Index)) {
        if (!IsValidEntry(e, maxCluster)) continue;
        const TDirEntryView v{e};
        if (!(v.Attr() & (faDirectory | faVolumeLabel))) {
            if (IncludeDeleted && DeletedOnly && !v.IsDeleted()) continue;
            auto f = std::make_unique<TFATFile>();
            f->SetName(StoredEntryName(name));
            f->FirstCluster = v.FirstCluster();
            f->Attributes = v.Attr();
            f->Size = v.FileSize();
            TakeEntryStamps(*f, e);
            if (v.IsDeleted()) {
                f->Flags = ifDeleted;
                f->Condition = cndPoor;
            }
            Folder.AddChild(std::move(f));
        } else if ((v.Attr() & faDirectory) && !v.IsDeleted() && name != "." && name != "..") {
            auto d = std::make_unique<TFATDirectory>();
            d->FirstCluster = v.FirstCluster();
            d->SetName(StoredEntryName(name));
            TakeEntryStamps(*d, e);
            Folder.AddChild(std::move(d));
        }
    }
}

// ---- geometry ----

bool TFATAnalyser::IsNearSize(uint64_t Value, uint64_t Nominal) {
    // Two percent in whole numbers: 1474 gives 29, so 1445 to 1503 pass, while a nominal value
    // below 50 must match exactly. The tolerance is added on both sides of the compare because an
    // unsigned subtraction could wrap.
    const uint64_t tolerance = Nominal * 2 / 100;
    return Value + tolerance >= Nominal && Value <= Nominal + tolerance;
}

uint16_t TFATAnalyser::GuessSectorsPerCluster(uint8_t FATType, const TDevice* Device) {
    const uint64_t t = Device ? Device->TotalSec : 0;
    switch (FATType) {
        case ftFAT12:
            if (IsNearSize(t, 180) || IsNearSize(t, 360)) return 2;
            if (IsNearSize(t, 614) || IsNearSize(t, 737)) return 1;
            if (IsNearSize(t, 1474)) return 2;
            return 1;
        case ftFAT16: {
            static constexpr struct {
                uint64_t Below;
                uint16_t Spc;
            } steps[] = {{65536, 1},     {131072, 2},     {262144, 4},      {524288, 8},
                         {4194304, 16},  {8388608, 128},  {16777216, 256},  {33554432, 2048}};
            // The limits are exclusive: 262143 sectors give 4 and 262144 give 8. A result of 0
            // means the device is past the last step, and AnalyseSec then turns to the ClusterSize
            // tables.
            for (const auto& s : steps)
                if (t < s.Below) return s.Spc;
            return 0;
        }
        case ftFAT32: {
            static constexpr struct {
                uint64_t Below;
                uint16_t Spc;
            } steps[] = {{131072, 1}, {262144, 2}, {524288, 4}, {16777216, 8}, {33554432, 16}, {67108864, 32}};
            for (const auto& s : steps)
                if (t < s.Below) return s.Spc;
            return 0;
        }
        default: return 0;
    }
}

// Here the limits are inclusive, unlike in GuessSectorsPerCluster: 262144 sectors still give 4.
// Sizes up to 8400 or above 4194304 sectors give 0, meaning no FAT16 cluster size, and callers
// replace that with 1.
uint8_t TFATAnalyser::ClusterSizeFAT16(uint32_t TotalSec) {
    static constexpr struct {
        uint32_t Size;
        uint8_t Spc;
    } table[] = {{8400, 0},     {32680, 2},    {262144, 4},   {524288, 8},
                 {1048576, 16}, {2097152, 32}, {4194304, 64}, {0xFFFFFFFFu, 0}};
    for (const auto& r : table)
        if (r.Size >= TotalSec) return r.Spc;
    return 0;
}

// Works like the FAT16 table with inclusive limits, but only the small end gives 0; everything
// above 67108864 sectors gets 64.
uint8_t TFATAnalyser::ClusterSizeFAT32(uint32_t TotalSec) {
    static constexpr struct {
        uint32_t Size;
        uint8_t Spc;
    } table[] = {{66600, 0}, {532480, 1}, {16777216, 8}, {33554432, 16}, {67108864, 32}, {0xFFFFFFFFu, 64}};
    for (const auto& r : table)
        if (r.Size >= TotalSec) return r.Spc;
    return 0;
}

// Writes the fields of a FAT boot sector at their standard offsets and leaves all other bytes
// zero. The one reserved sector stored here is a starting value that SetReservedSectors replaces
// afterwards.
void TFATAnalyser::BuildBootSector(const TDevice* Device, TFATBootSector& Boot, uint8_t FATType, uint16_t SecPerClus,
                                   uint16_t RootEntCnt, uint32_t RootClus, uint64_t FATsz, uint32_t NumFATs,
                                   uint64_t Clusters) {
    Boot.Bytes.fill(0);
    std::span<uint8_t> b(Boot.Bytes);
    const auto store32 = [&](size_t Ofs, uint64_t V) {
        StoreLE16(b, Ofs, static_cast<uint16_t>(V));
        StoreLE16(b, Ofs + 2, static_cast<uint16_t>(V >> 16));
    };
    StoreLE16(b, 11, 512);
    b[13] = static_cast<uint8_t>(SecPerClus);
    StoreLE16(b, 14, 1);
    b[16] = static_cast<uint8_t>(NumFATs);
    uint64_t rootSectors = 0;
    if (FATType == ftFAT12 || FATType == ftFAT16) {
        StoreLE16(b, 17, RootEntCnt);
        // Rounds up to whole sectors of 32-byte entries: 224 entries take 7168 bytes, so 14
        // sectors.
        rootSectors = (511 + uint64_t{RootEntCnt} * 32) / 512;
        StoreLE16(b, 22, static_cast<uint16_t>(std::min<uint64_t>(FATsz, 0xFFFF)));
    } else {
        FATsz = std::min<uint64_t>(FATsz, 0xFFFFFFFFu);
        store32(36, FATsz);
        store32(44, RootClus);
    }
    // Products kept within 64 bits before the cap.
    const uint64_t clusters = std::min<uint64_t>(Clusters, 0xFFFFFFFFu);
    // The total is the sum of all areas, so a mount computing clusters from it gets the count
    // back. With 1 sector per cluster, 2847 clusters, 14 root sectors, 1 reserved sector and two
    // FATs of 9 sectors it is 2880.
    const uint64_t total =
        std::min<uint64_t>(uint64_t{SecPerClus} * clusters + rootSectors + 1 + uint64_t{NumFATs} * FATsz, kMaxFATSize);
    SetTotalSectors(Boot, total);
    b[21] = Device && (Device->Attr & 1) ? 0xF0 : 0xF8;
}

// A total goes either in the 16-bit field or in the 32-bit one, with 0 in the other: 65535 fits
// the first, 65536 needs the second. Both are written each time so that no value of an earlier
// call remains.
void TFATAnalyser::SetTotalSectors(TFATBootSector& Boot, uint64_t Total) {
    Total = std::min<uint64_t>(Total, kMaxFATSize);
    StoreLE16(Boot.Bytes, 19, Total <= 0xFFFF ? static_cast<uint16_t>(Total) : 0);
    const uint32_t big = Total <= 0xFFFF ? 0 : static_cast<uint32_t>(Total);
    StoreLE16(Boot.Bytes, 32, static_cast<uint16_t>(big));
    StoreLE16(Boot.Bytes, 34, static_cast<uint16_t>(big >> 16));
}

// The data area moves with the reserved sectors, so the total must move by the same amount or the
// cluster count would change. A total of 2880 with 1 reserved sector becomes 2911 with 32. The old
// count is capped before the subtraction to keep it from wrapping.
void TFATAnalyser::SetReservedSectors(TFATBootSector& Boot, uint16_t Reserved) {
    const uint64_t total = Boot.BPB_TotSec16() ? Boot.BPB_TotSec16() : Boot.BPB_TotSec32();
    const uint64_t was = Boot.BPB_RsvdSecCnt();
    StoreLE16(Boot.Bytes, 14, Reserved);
    SetTotalSectors(Boot, total + Reserved - std::min<uint64_t>(was, total + Reserved));
}

// ---- the scan ----

void TFATAnalyser::Reset() {
    // Clears only the geometry gathered for the volume being followed. The FATs, folders and
    // drives found so far, and FATActive, stay, so this can run in the middle of a scan.
    SecPerClus = 0;
    DataStart = 0;
    RootSeen = RootConfirmed = 0;
    RootSector = 0;
    RootClus = 0;
    RootEntCnt = 0;
    RootRun = 0;
}

void TFATAnalyser::AnalyseSecStart(TDevice* ADevice) {
    Device = ADevice;
    // Never shorter than 512 bytes, because addLostFAT compares and copies that many.
    FirstFATSector.assign(Device && Device->BytesPerSec >= 512 ? Device->BytesPerSec : 512, 0);
    SubdirList.clear();
    SectorDirList.clear();
    FATList.clear();
    DirSecRun = RootRun = 0;
    EntryIndex = 0;
    // CurrentDir points into the lists just cleared and must not outlive them.
    CurrentDir = nullptr;
    LastDirSector = 0;
    DrivesAdded = 0;
    ScanDrives.clear();
    VolumeStarts.clear();
    Listed.clear();
    DirCount = FileCount = 0;
    FoundEntries = 0;
    FoundCapped = FATsCapped = false;
    FATActive = 0;
    Reset();
}

bool TFATAnalyser::FollowedFATPassed(uint64_t Sector) const {
    // A FAT ends, with its copy and a root, where its copy ends and a root
    // could; a FAT12 or FAT16 met once, within its type's longest FAT twice
    // and a root. A FAT start past that is another FAT (or a file's bytes,
    // which the end of the scan tells from a volume).
    if (FATList.empty()) return false;
    const TLostFAT& f = FATList.back();
    // With its copy found, its FATs end where the copy does; a root follows.
    if (f.Copies >= 2 && f.Size != 0) return Sector > f.Start + f.Size * f.Copies + 64;
    // FAT16 allows 2 * 256 + 64 = 576 sectors after the start. FAT32 gets 0, so while only one
    // copy is known this never calls it passed.
    const uint64_t span = f.Type == ftFAT12 ? 2 * 64 + 32 : f.Type == ftFAT16 ? 2 * 256 + 64 : 0;
    return span != 0 && Sector > f.Start + span;
}

// Sorts a FAT start into one of three: a copy of the last recorded FAT, a new FAT, or neither.
// True is returned only for a new one. FirstFATSector belongs to the last list entry, so both must
// change together.
bool TFATAnalyser::addLostFAT(const uint8_t* Buffer, uint64_t Sector, bool IsNew, uint32_t MaxEntry,
                              uint8_t FATType) {
    if (FirstFATSector.size() < 512) FirstFATSector.assign(512, 0);
    if (!FATList.empty()) {
        TLostFAT& l = FATList.back();
        // A few differing bytes are allowed since the copies may not have been updated alike. The
        // distance gives the length: a FAT at sector 1 with its copy at 10 gets End 9 and Size 9.
        if (l.Type == FATType && CountDifferentBytes(Buffer, FirstFATSector.data(), 512) < 16) {
            ++l.Copies;
            l.End = static_cast<int64_t>(Sector) - 1;
            l.Size = static_cast<uint64_t>(std::clamp<int64_t>(l.End - static_cast<int64_t>(l.Start) + 1, 0, kMaxFATSize));
            l.MaxEntry = std::max(l.MaxEntry, MaxEntry);
            return false;
        }
    }
    if (!IsNew) return false;
    if (FATList.size() >= kMaxLostFATs) {
        if (!FATsCapped)
            DebugLogF(1, "TFATAnalyser.addLostFAT: %d FATs found; further FATs from sector %d on are not recorded",
                      kMaxLostFATs, Sector);
        FATsCapped = true;
        return false;
    }
    DebugLogF(1, "TFATAnalyser.addLostFAT: FAT found at sector %d, type: %d", Sector, FATType);
    TLostFAT f;
    f.Start = Sector;
    f.Type = FATType;
    f.MaxEntry = MaxEntry;
    FATList.push_back(f);
    std::copy_n(Buffer, 512, FirstFATSector.begin());
    return true;
}

// Takes the sectors in rising order after AnalyseSecStart, as it carries state between calls. Each
// sector is tested as a FAT start, then as a folder; its findings refine the cluster size and data
// start, and a labelled root finally triggers the rebuilt drive. Exceptions end the work on this
// sector only.
void TFATAnalyser::AnalyseSec(TDevice* ADevice, uint64_t Sector, const uint8_t* Buffer, uint32_t Available) {
    try {
        if (!Buffer) return;
        if (ADevice) Device = ADevice;
        const size_t s = std::min<size_t>(Available, 512);
        const uint64_t t = Device ? Device->TotalSec : 0;
        const uint64_t bps = Device ? Device->BytesPerSec : 512;

        // A FAT start (only a full sector can be compared with the stored one).
        uint32_t maxEntry = 0;
        uint8_t type = 0;
        bool media = false;
        // The type the links tell wins where both patterns fit; a first
        // sector with few links (the volume's first files deleted) still
        // starts its FAT.
        if (s == 512 && (type = FirstFATSectorType(Buffer, s)) != 0) {
            uint8_t linked = 0;
            if (DetectFATType(Buffer, s, maxEntry, linked, media) && media && IsFirstFATSectorOf(Buffer, s, linked))
                type = linked;
            // A volume's root and data lie behind its last FAT copy, so anything noted before this
            // sector can't belong to it, even when the sector turns out to be a copy.
            Reset();
            if (addLostFAT(Buffer, Sector, FATActive == 0 || FollowedFATPassed(Sector), maxEntry, type)) FATActive = 1;
        }

        uint32_t parent = 0, own = 0;
        const bool isSubdir = SubdirStartInBuffer(Buffer, s, parent, own);
        const bool hasLabel = !isSubdir && HasVolumeLabel(Buffer, s);
        const bool isDir = IsDirectorySector(std::span<const uint8_t>(Buffer, s), std::min<uint64_t>(t * bps, 0xFFFFFFFFu),
                                             static_cast<uint32_t>(t));
        DirSecRun = isDir ? static_cast<uint8_t>(DirSecRun + 1) : 0;

        if ((isSubdir || isDir) && FoundEntries >= MaxFoundEntries) {
            if (!FoundCapped)
                DebugLogF(1, "TFATAnalyser.AnalyseSec: %d entries of found folders kept; further folders from sector "
                          "%d on are not kept", MaxFoundEntries, Sector);
            FoundCapped = true;
            CurrentDir = nullptr;
        } else if (isSubdir || isDir) {
            // A sector continues the current folder only if it follows directly and the previous
            // one was read through all 16 entries. A "." entry begins a new folder in any case.
            if (!CurrentDir || LastDirSector + 1 != Sector || isSubdir || EntryIndex < 16) {
                auto d = std::make_unique<TFATDirectory>();
                d->SetName(isSubdir ? "cluster " + std::to_string(own) : "sector " + std::to_string(Sector));
                d->FirstCluster = isSubdir ? own : 0;
                d->FirstSector = Sector;
                // The list owns the folder; this plain pointer stays good while the list grows
                // because the folder itself doesn't move.
                CurrentDir = d.get();
                (isSubdir ? SubdirList : SectorDirList).push_back({std::move(d), isSubdir ? parent : 0});
            }
            uint32_t index = 0;
            const size_t before = CurrentDir->ChildCount();
            AddEntriesOfBuffer(*CurrentDir, Buffer, s, index, false, false);
            FoundEntries += CurrentDir->ChildCount() - before + 1;  // each sector read counts too
            EntryIndex = static_cast<uint16_t>(std::min<uint32_t>(index, 16));
            LastDirSector = Sector;
            ++DirCount;
        }

        if (FATActive && !FATList.empty()) {
            TLostFAT& f = FATList.back();
            if (SecPerClus == 0) {
                SecPerClus = GuessSectorsPerCluster(f.Type, Device);
                // No guess for a device this large: the published table's
                // value keeps the volume (and those behind it) in reach.
                if (SecPerClus == 0)
                    SecPerClus = std::max<uint8_t>(1, f.Type == ftFAT16 ? ClusterSizeFAT16(static_cast<uint32_t>(std::min<uint64_t>(t, 0xFFFFFFFFu)))
                                                                        : ClusterSizeFAT32(static_cast<uint32_t>(std::min<uint64_t>(t, 0xFFFFFFFFu))));
            }
            // A folder start knows its own cluster, which fixes where cluster 2 lies: cluster 5 at
            // sector 1000 with 4 sectors per cluster puts the data start at 1000 - 3 * 4 = 988.
            if (isSubdir) {
                const auto start = [&] {
                    const uint32_t product = static_cast<uint32_t>(own - 2u) * uint32_t{SecPerClus};
                    return static_cast<int64_t>(Sector) - static_cast<int64_t>(product);
                };
                int64_t d = start();
                // A start at or before sector 0 shows that the cluster size is too large. Cluster
                // 1002 at sector 5000 gives -3000 with 8 sectors and 1000 with 4, so 4 is kept. If
                // even 1 fails, both values go back to unknown and the next sector guesses afresh.
                while (d <= 0 && SecPerClus >= 2) {
                    SecPerClus /= 2;
                    d = start();
                }
                if (d <= 0) {
                    SecPerClus = 0;
                    d = 0;
                }
                DataStart = static_cast<uint64_t>(d);
                // Without a second copy, the end of the FAT is worked out backwards from the data.
                // FAT32 has no fixed root area between them; for the others 14 root sectors are
                // assumed, so a data start of 33 puts End at 18.
                if (f.End == 0 && DataStart != 0) {
                    f.End = static_cast<int64_t>(DataStart) - (f.Type == ftFAT32 ? 1 : 15);
                    f.Size = static_cast<uint64_t>(
                        std::clamp<int64_t>(f.End - static_cast<int64_t>(f.Start) + 1, 0, kMaxFATSize));
                }
            }
            if (f.Clusters == 0 && f.Size != 0) {
                f.Type = SettledType(f);
                f.Clusters = ClustersHeld(f);
            }
            // The FAT may describe more clusters than the device can hold behind the data start:
            // 2880 sectors with data from 33 on and 1 sector per cluster leave 2847.
            if (f.Clusters > 0 && SecPerClus != 0 && DataStart != 0)
                f.Clusters = std::min<uint64_t>(f.Clusters, t > DataStart ? (t - DataStart) / SecPerClus : 0);
        }

        // Until a sector with a label confirms the root, each further folder sector that isn't a
        // subfolder start replaces the candidate. Once confirmed it is fixed until the next Reset.
        if (isDir && !isSubdir && !RootConfirmed) {
            RootConfirmed = hasLabel ? 1 : 0;
            RootSeen = 1;
            RootSector = Sector;
            RootRun = DirSecRun;
        }

        // Sector 0 is ruled out as a FAT start because the boot sector needs a place before it.
        // Whether or not a drive results, following ends here, so the next FAT start counts as
        // new.
        if (FATActive && !FATList.empty() && FATList.back().Start != 0 && RootConfirmed && SecPerClus != 0) {
            if (AnalyseSecAddLostDrive()) ++DrivesAdded;
            Reset();
            FATActive = 0;
        }
    } catch (const std::exception& e) {
        DebugLogF(1, "TFATAnalyser.AnalyseSec: EXCEPTION occured: %s at address: %p; physsec=%d", e.what(),
                  ReturnAddress(), Sector);
    }
}

// Tests possible root lengths by looking where the root's first live subfolder would then start.
// With FATs ending before sector 19, 1 sector per cluster and a folder at cluster 5, a length of
// 14 leads to sector 36, which must hold a "." entry naming cluster 5. Returns 0 if nothing is
// proven; Guess is tried first.
uint64_t TFATAnalyser::RootSectorsBySubfolder(uint64_t FATsEnd, uint64_t Guess) const {
    if (!Device || Device->BytesPerSec != 512 || RootSector == 0 || SecPerClus == 0) return 0;
    uint8_t root[512], sec[512];
    if (!Device->ReadSec(1, root, false, RootSector)) return 0;
    TDirEntry e;
    for (uint32_t i = 0; NextEntryInBuffer(root, sizeof root, e, i);) {
        const TDirEntryView v{e};
        if (e[0] == 0) break;
        if (v.IsDeleted() || v.IsLongName() || !(v.Attr() & faDirectory) || v.FirstCluster() < 2) continue;
        const std::string name = ShortName(e);
        if (name == "." || name == "..") continue;
        for (uint64_t r : {Guess, uint64_t{32}, uint64_t{14}, uint64_t{16}, uint64_t{8}, uint64_t{4}, uint64_t{64}}) {
            const uint64_t at = FATsEnd + r + uint64_t{v.FirstCluster() - 2} * SecPerClus;
            uint32_t parent = 0, own = 0;
            if (at < Device->TotalSec && Device->ReadSec(1, sec, false, at) &&
                SubdirStartInBuffer(sec, sizeof sec, parent, own) && own == v.FirstCluster())
                return r;
        }
        return 0;  // the first subfolder decides
    }
    return 0;
}

// Tries each power of two up to 128 and drops those that contradict a file's chain length. The
// rest score one point per subfolder found in place and one per fitting file. Returns 0 when there
// is no evidence, and leaves Drive's geometry to the caller.
uint16_t TFATAnalyser::SectorsPerClusterByChains(TFATdrive& Drive, uint16_t Current) const {
    if (!Device || Device->BytesPerSec != 512 || RootSector == 0) return 0;
    constexpr size_t kMaxFiles = 64, kMaxFolders = 16;
    constexpr uint64_t kMaxRootSectors = 32;
    struct TChain {
        uint64_t Size, Clusters;
    };
    // The files of one directory sector with more than one sector of data
    // (one sector fits any cluster); its subfolders go to Folders.
    const auto collect = [&](const uint8_t* Sec, std::vector<TChain>& Out, std::vector<uint32_t>* Folders) {
        std::string name;
        TDirEntry e;
        for (uint32_t i = 0; NextNamedEntryInBuffer(Sec, 512, false, name, e, i);) {
            const TDirEntryView v{e};
            if (v.Attr() & faVolumeLabel) continue;
            if (v.Attr() & faDirectory) {
                if (Folders && Folders->size() < kMaxFolders && v.FirstCluster() >= 2 && name != "." && name != "..")
                    Folders->push_back(v.FirstCluster());
            } else if (v.FileSize() > 512 && Out.size() < kMaxFiles) {
                // A chain longer than the file's sectors fits no cluster size.
                const uint64_t n = Drive.ChainClusters(v.FirstCluster(), 1, true, v.FileSize() / 512 + 2);
                if (n > 0) Out.push_back({v.FileSize(), n});
            }
        }
    };
    uint8_t sec[512];
    std::vector<TChain> root;
    std::vector<uint32_t> folders;
    // A FAT12 or FAT16 root is one contiguous area, 224 entries being 14 sectors. A FAT32 root is
    // a cluster chain that may go on elsewhere, so only its first sector is read.
    const uint64_t rootSectors =
        Drive.FATtype == ftFAT32 ? 1 : std::clamp<uint64_t>(Drive.Boot.BPB_RootEntCnt() / 16, 1, kMaxRootSectors);
    for (uint64_t k = 0; k < rootSectors && Device->ReadSec(1, sec, false, RootSector + k) && sec[0] != 0; ++k)
        collect(sec, root, &folders);
    const uint64_t dataStart = Drive.PartOfs + Drive.FirstDataSector;
    uint16_t best = 0;
    size_t bestScore = 0;
    for (uint16_t spc = 1; spc <= 128; spc = static_cast<uint16_t>(spc * 2)) {
        // Each size starts from the root's files alone, since files reached through a wrongly
        // placed folder must not count for another size.
        std::vector<TChain> all = root;
        size_t score = 0;
        // The root's folders and, below those found at this size, theirs: a
        // root of one folder at cluster 2 (found at any size) leaves the
        // size to its subfolders.
        std::vector<uint32_t> level = folders;
        // collect appends to level during this loop, so it goes by index and copies the cluster
        // number. The cap of kMaxFolders also ends it when folders refer to each other.
        for (size_t k = 0; k < level.size(); ++k) {
            const uint32_t c = level[k];
            const uint64_t at = dataStart + uint64_t{c - 2} * spc;
            uint32_t parent = 0, own = 0;
            if (at < Device->TotalSec && Device->ReadSec(1, sec, false, at) &&
                SubdirStartInBuffer(sec, sizeof sec, parent, own) && own == c) {
                ++score;
                collect(sec, all, &level);
            }
        }
        const uint64_t bytes = uint64_t{spc} * 512;
        if (!std::all_of(all.begin(), all.end(), [bytes](const TChain& C) {
                // The last cluster must be needed and the file must fit. For 5000 bytes in 3
                // clusters, 2048-byte clusters pass (4096 < 5000 <= 6144), while 1024 holds too
                // little and 4096 would need only two.
                return (C.Clusters - 1) * bytes < C.Size && C.Size <= C.Clusters * bytes;
            }))
            continue;
        score += all.size();
        if (score == 0) continue;
        // On equal scores the size already in use wins; otherwise the smallest one stays.
        if (score > bestScore || (score == bestScore && spc == Current)) best = spc, bestScore = score;
    }
    return best;
}

// Fills the gaps in the geometry, mounts a drive on a boot sector built from it, and checks the
// cluster size against the files before keeping the drive. Returns true only once the drive is in
// ScanDrives.
bool TFATAnalyser::AnalyseSecAddLostDrive() {
    bool added = false;
    try {
        if (FATList.empty()) return false;
        if (ScanDrives.size() >= kMaxScanDrives) {
            if (ScanDrives.size() == kMaxScanDrives)
                DebugLogF(1, "TFATAnalyser.AnalyseSecAddLostDrive: %d drives made; no further drive is made",
                          kMaxScanDrives);
            return false;
        }
        const TLostFAT& f = FATList.back();
        // The rebuilt boot sector sits in the sector before the FAT.
        if (f.Start < 1) return false;
        const uint32_t t32 = static_cast<uint32_t>(std::min<uint64_t>(Device ? Device->TotalSec : 0, 0xFFFFFFFFu));
        if (SecPerClus == 0) {
            SecPerClus = f.Type == ftFAT12 ? 1 : f.Type == ftFAT16 ? ClusterSizeFAT16(t32) : ClusterSizeFAT32(t32);
            if (SecPerClus == 0) SecPerClus = 1;
        }
        const uint64_t fatsEnd = f.Start + f.Size * f.Copies;
        // No subfolder has told the data start, so usual root lengths stand in: 32 sectors (512
        // entries) for FAT16 and 14 (224 entries) for FAT12. FAT32 data follows the FATs directly.
        if (DataStart == 0) {
            if (f.Type == ftFAT16)
                DataStart = RootSector + 32;
            else if (f.Type == ftFAT12)
                DataStart = RootSector + 14;
            else
                DataStart = fatsEnd;
        }
        if (f.Type == ftFAT12 || f.Type == ftFAT16) {
            // The root area fills the gap between the last FAT copy and the
            // data start, so the data lies where it was found.
            const int64_t gap = static_cast<int64_t>(DataStart) - static_cast<int64_t>(fatsEnd);
            // The upper limit keeps the entry count within 16 bits: 4095 * 16 = 65520, whereas
            // 4096 sectors would wrap to 0.
            uint64_t rootSectors = gap >= 1 && gap <= 4095 ? static_cast<uint64_t>(gap) : 14;
            // A subfolder the root names shows where the data area lies when
            // no folder start told it before (a FAT12 root need not be 224
            // entries long).
            if (uint64_t seen = RootSectorsBySubfolder(fatsEnd, rootSectors)) rootSectors = seen;
            RootEntCnt = static_cast<uint16_t>(rootSectors * 16);
        } else {
            // The FAT32 root is an ordinary cluster, counted from 2: with data from 2048 and 8
            // sectors per cluster, a root at 2064 is cluster 4.
            RootClus = RootSector >= DataStart ? static_cast<uint32_t>((RootSector - DataStart) / SecPerClus + 2) : 2;
        }
        DebugLogF(3, "TFATAnalyser.AnalyseSecAddLostDrive: root clus: %d ...bootsec rebuilt", RootClus);
        auto drive = std::make_unique<TFATdrive>();
        const uint64_t start = VolumeStart(f);
        // Reads SecPerClus, RootClus and drive as they are at the time of the call, so the second
        // attempt below only has to change them first. SetReservedSectors must follow
        // BuildBootSector, as it adjusts the total that one wrote.
        const auto mount = [&](uint64_t Clusters) {
            BuildBootSector(Device, drive->Boot, f.Type, SecPerClus, RootEntCnt, RootClus, f.Size, f.Copies, Clusters);
            SetReservedSectors(drive->Boot, static_cast<uint16_t>(f.Start - start));
            drive->Device = Device;
            drive->Flags = dfRebuilt;
            drive->PosBootSec = drive->PartOfs = start;
            return drive->MountDrive(true, true);
        };
        if (!mount(f.Clusters)) return false;
        // A folder at cluster 2 tells no cluster size, so the guess from the
        // device size may still stand: the files' sizes against their chains
        // tell it.
        if (const uint16_t spc = SectorsPerClusterByChains(*drive, SecPerClus); spc != 0 && spc != SecPerClus) {
            DebugLogF(1, "TFATAnalyser.AnalyseSecAddLostDrive: cluster size %d sectors by the file chains, not %d", spc,
                      SecPerClus);
            const uint64_t dataStart = drive->PartOfs + drive->FirstDataSector;
            const uint64_t t = Device->TotalSec;
            const uint16_t guessed = SecPerClus;
            const uint32_t guessedRoot = RootClus;
            SecPerClus = spc;
            // The root's cluster number depends on the cluster size and must be recomputed with
            // it, or it would point to another sector.
            if (f.Type == ftFAT32)
                RootClus = RootSector >= dataStart ? static_cast<uint32_t>((RootSector - dataStart) / spc + 2) : 2;
            // The count the FAT holds, bounded by the device for this size.
            const uint64_t held = ClustersHeld(f);
            // The first drive is held back until the second has mounted, so a failed correction
            // costs nothing.
            auto first = std::move(drive);
            drive = std::make_unique<TFATdrive>();
            if (!mount(std::min<uint64_t>(held, t > dataStart ? (t - dataStart) / spc : 0))) {
                SecPerClus = guessed;
                RootClus = guessedRoot;
                drive = std::move(first);  // the guess still mounts
            }
        }
        // Read before the move, after which drive is empty and can't be asked for the log line.
        const uint64_t partOfs = drive->PartOfs;
        ScanDrives.push_back(std::move(drive));
        added = true;
        DebugLogF(1, "TFATAnalyser.AnalyseSecAddLostDrive: FAT analyser: drive with rebuilt bootsector made, PartOfs: %d",
                  partOfs);
    } catch (const std::exception& e) {
        DebugLogF(1, "TFATAnalyser.AnalyseSecAddLostDrive: EXCEPTION occured: %s at address: %p", e.what(),
                  ReturnAddress());
    }
    return added;
}

}  // namespace rec
