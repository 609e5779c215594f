/*
 * Finds NTFS volumes in a raw sector scan and builds drives for them. AnalyseSecStart sets up the
 * state, AnalyseSec takes the sectors in rising order, and AnalyseSecStop turns the findings into
 * drives. During the scan three things are gathered: sequences of system-file records that tell
 * where an MFT or its mirror lies, volume geometries measured per window of sectors, and found
 * records grouped by the number of their parent folder. At the end a sequence and a geometry
 * together give a volume's start, the found records move to the drive with the nearest start below
 * them, and their folders are merged into a tree. Until then FFolders owns the found items and
 * FNewDrives the drives.
 */
#include "engine/ntfs/ntfs_analyser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "engine/devices/device.h"
#include "engine/devices/device_services.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/model/model_records.h"
#include "engine/ntfs/ntfs_items.h"
#include "engine/ntfs/ntfs_lost.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/options.h"
#include "foundation/translation.h"

namespace rec {

namespace {

constexpr size_t IndexTestBytes = 4096;

bool IsSystemFileName(std::u16string_view Name) {
    return std::find(SystemFileNames.begin(), SystemFileNames.end(), Name) != SystemFileNames.end();
}

// The first run of the record's unnamed data attribute, when it decodes to clusters.
bool FirstDataRun(TBytes Record, uint64_t& Lcn, uint32_t& Length) {
    const TNtfsAttr d = FindAttributeInRecord(Record, AttrData, 0, u"");
    TRunCursor c;
    // A resident attribute has no runs, and a first cluster of zero or less cannot place a volume.
    // On failure Lcn and Length keep their old values.
    if (!d || !d.NonResident() || !NextRun(d, c) || c.Lcn <= 0) return false;
    Lcn = static_cast<uint64_t>(c.Lcn);
    Length = c.Length;
    return true;
}

// The clusters-per-unit field of a boot sector for Sectors sectors per unit.
uint32_t ClustersPerUnit(uint32_t Sectors, uint32_t SecPerClus) {
    // A unit of at least one cluster is stored as a plain count: 8 sectors at 8 per cluster give
    // 1. A smaller one is stored as 256 minus the power of two of its bytes: 2 sectors are 1024
    // bytes, or 2 to the 10th, giving 246, which NTFS reads as the signed byte -10. SecPerClus
    // must not be zero; RebuildBootSector checks that first.
    if (SecPerClus <= Sectors) return Sectors / SecPerClus;
    return 256u - static_cast<uint32_t>(std::lround(std::log2(static_cast<double>(Sectors) * 512.0)));
}

// The table's keys are signed, so the top bit is cleared to keep them from going negative. Store,
// Lookup and Remove must go through this same function to meet the same entry.
int64_t Key(uint64_t Number) { return static_cast<int64_t>(Number & 0x7FFFFFFFFFFFFFFFull); }

// The sector where a found item's record lies.
uint64_t RecordSector(const TCustomItem& Item) {
    // Folders and files each have their own MFTsec, hence the two casts. Anything else gives 0,
    // below which no volume can start.
    if (auto* d = dynamic_cast<const TNTFSDirectory*>(&Item)) return d->MFTsec;
    if (auto* f = dynamic_cast<const TNTFSFile*>(&Item)) return f->MFTsec;
    return 0;
}

// Of drives sorted by start, the one whose start lies nearest below Sector
// (the first of equal starts); null when none lies below.
TNTFSdrive* NearestStartBelow(const std::vector<TNTFSdrive*>& ByStart, uint64_t Sector) {
    // The search is for a start strictly below Sector. With starts 100, 500, 500, sector 500 gives
    // the drive at 100, and sector 700 gives the first of the two at 500: the step back lands on
    // the last of them, and the second search goes to the first.
    auto above = std::lower_bound(ByStart.begin(), ByStart.end(), Sector,
                                  [](const TNTFSdrive* d, uint64_t s) { return d->PartOfs < s; });
    if (above == ByStart.begin()) return nullptr;
    const uint64_t start = (*std::prev(above))->PartOfs;
    return *std::lower_bound(ByStart.begin(), above, start,
                             [](const TNTFSdrive* d, uint64_t s) { return d->PartOfs < s; });
}

}  // namespace

void RebuildBootSector(TMutableBytes Boot, uint64_t TotalSectors, uint32_t SecPerIndexBlock,
                       uint32_t SecPerFileRecord, uint64_t MirrLcn, uint64_t MftLcn, uint32_t SecPerClus) {
    // The sector is cleared before the arguments are tested, so unusable geometry leaves it all
    // zero rather than half filled. The tests also keep ClustersPerUnit from dividing by zero and
    // SecPerClus within its one byte.
    std::fill(Boot.begin(), Boot.end(), 0);
    if (SecPerClus == 0 || SecPerClus > 128 || SecPerFileRecord == 0 || SecPerIndexBlock == 0) return;
    TNtfsBootSector b;
    b.BytesPerSector = 512;
    b.SectorsPerCluster = static_cast<uint8_t>(SecPerClus);
    b.TotalSectors = TotalSectors;
    b.MetaMFTStartLcn = MftLcn;
    b.MFTMirrStartLcn = MirrLcn;
    b.ClustersPerFileRecord = ClustersPerUnit(SecPerFileRecord, SecPerClus);
    b.ClustersPerIndexBlock = ClustersPerUnit(SecPerIndexBlock, SecPerClus);
    StoreBootSector(b, Boot);
}

TNTFSanalyser::TNTFSanalyser() = default;
TNTFSanalyser::~TNTFSanalyser() = default;

// Forgets what was measured in one window. Zero stands for "not seen yet" in the distances and
// sizes, and AddDriveInfo takes no geometry from a window that lacks one of the values it needs.
void TNTFSanalyser::ResetWindow() {
    FHaveFile = FHaveIndx = false;
    FLastFileSec = FLastIndxSec = 0;
    FMinFileDist = FMinIndxDist = 0;
    FIndexBlockSize = 0;
    FObservedSpc = 0;
}

// The position, the collected clusters and the flags go together; otherwise a new sequence could
// be offered with clusters of the one that broke off.
void TNTFSanalyser::ResetSequence() {
    FSeq = 0;
    FCur = {};
    FHaveMft = FHaveMirr = FHaveRoot = false;
}

void TNTFSanalyser::Reset() {
    FWindow = 0;
    FRecordsSeen = 0;
    FLastSector = 0;
    FSysCapLogged = FMirrorCapLogged = false;
    ResetWindow();
    ResetSequence();
    SysFiles.clear();
    MirrorFiles.clear();
    DriveInfos.clear();
    DrivesAdded = 0;
    DirCount = FileCount = 0;
    // The table holds plain pointers to folders that FFolders owns, so the two are emptied
    // together.
    FFolderTable.Clear();
    FFolders.clear();
    FNewDrives.clear();
}

void TNTFSanalyser::AnalyseSecStart(TDevice* ADevice, uint32_t& RecordSize) {
    Device = ADevice;
    Reset();
    // Both buffers get their largest size once per scan; AnalyseSec copies into them without
    // allocating again.
    FRecord.assign(MaxFileRecordBytes, 0);
    FIndexCopy.assign(IndexTestBytes, 0);
    // Only the geometry of record walks: 512-byte sectors, 4 KiB clusters,
    // 1 KiB records, nothing of a volume's own.
    FScanDrive = std::make_unique<TNTFSdrive>();
    FScanDrive->Device = ADevice;
    FScanDrive->Flags = dfRebuilt;
    const uint64_t total = ADevice ? ADevice->TotalSec : 0;
    TNtfsBootSector b;
    b.BytesPerSector = 512;
    b.SectorsPerCluster = 8;
    b.TotalSectors = total;
    b.ClustersPerFileRecord = 1;
    b.ClustersPerIndexBlock = 1;
    StoreBootSector(b, FScanDrive->BootSector);
    FScanDrive->BytesPerFileRecord = NtfsAnalyserRecordSize;
    FScanDrive->SecPerFileRecord = 2;
    FScanDrive->ClusPerFileRecord = 1;
    FScanDrive->BytesPerIndexBlock = 4096;
    FScanDrive->SecPerIndexBlock = 8;
    FScanDrive->ClusPerIndexBlock = 1;
    FScanDrive->BytesPerCluster = 4096;
    FScanDrive->CountOfClusters = total / 8;
    FScanDrive->Root = NewNumberFolder(0);
    FScanDrive->Root->SetName(TranslateText("Lost"));
    // AnalyseSec looks for records only when at least this many bytes are available.
    RecordSize = NtfsAnalyserRecordSize;
}

// Looks for a record that begins at Sector; Buffer may reach beyond that sector. A buffer too
// short for a record is not examined but still counts towards the window, so windows keep their
// length.
void TNTFSanalyser::AnalyseSec(TDevice*, uint64_t Sector, const uint8_t* Buffer, uint32_t Available) {
    if (Buffer && Available >= NtfsAnalyserRecordSize && FScanDrive) {
        const TBytes head(Buffer, 4);
        if (HasSignature(head, "INDX")) {
            // The fixups are applied to a copy: the buffer is the scan's, and
            // the other analysers see the same bytes.
            const size_t n = std::min<size_t>(IndexTestBytes, Available);
            std::memcpy(FIndexCopy.data(), Buffer, n);
            const TIndexBlockTest t = IsIndexBlock(TMutableBytes(FIndexCopy.data(), n), n);
            if (t.Valid && t.EntryCount >= 3) {
                if (FHaveIndx) {
                    const uint64_t d = Sector - FLastIndxSec;
                    // Zero means that no distance is known yet, so the first one is taken as it
                    // is; a plain minimum would stay at zero for good.
                    FMinIndxDist = FMinIndxDist == 0 ? d : std::min(FMinIndxDist, d);
                }
                FHaveIndx = true;
                FLastIndxSec = Sector;
            }
        } else if (HasSignature(head, "FILE")) {
            const size_t n = std::min<size_t>(MaxFileRecordBytes, Available);
            // The record's own allocated size when it is sane, else the usual 1 KiB;
            // only that much is copied for the fixups.
            size_t size = LoadU32(TBytes(Buffer, n), 28);
            // A record that claims 4096 bytes when 1024 are available is handled as 1024 bytes, so
            // neither the copy nor the fixups run past the data.
            if (size < MinFileRecordBytes || size > n) size = std::min<size_t>(NtfsAnalyserRecordSize, n);
            std::memcpy(FRecord.data(), Buffer, size);
            TMutableBytes rec(FRecord.data(), size);
            ApplyFixups(rec, size);
            ++FRecordsSeen;
            const TNtfsAttr root = FindAttributeInRecord(rec, AttrIndexRoot, 0, NameI30);
            if (root && root.ValueInsideRecord()) {
                const TBytes v = root.Value();
                // The index root holds the index block's size in bytes at offset 8 and its cluster
                // count at offset 12. 4096 bytes in 1 cluster at 512 bytes per sector make 8
                // sectors per cluster, the one result that is noted. 4096 with a count of 8 makes
                // 1, and FObservedSpc then keeps what an earlier record in the window gave.
                FIndexBlockSize = LoadU32(v, 8);
                const uint32_t perBlock = v.size() > 12 ? v[12] : 0;
                const uint32_t bps = Device && Device->BytesPerSec ? Device->BytesPerSec : 512;
                if (perBlock != 0 && FIndexBlockSize / perBlock / bps == 8) FObservedSpc = 8;
            }
            TFileNameValue name;
            if (FindBestFileName(rec, name) &&
                (name.IsDirectory() || FindAttributeInRecord(rec, AttrData, 0, u""))) {
                // System files advance the sequence but are not kept as found items, so the two
                // steps see different sets of records.
                SequenceStep(name, rec, Sector);
                if (!IsSystemFileName(name.Name)) KeepItem(name, rec, Sector);
            }
        }
    }
    // AnalyseSecStop needs the last sector to close a window that the scan left unfinished.
    FLastSector = Sector;
    if (++FWindow >= NtfsWindowSectors) {
        AddDriveInfo(Sector);
        FWindow = 0;
    }
}

// Follows the system files in their fixed order; FSeq is the index of the name expected next.
// Entries 0 and 1 must also yield a first data run, because the volume's start is worked out from
// those clusters. An unexpected name, or a missing run, breaks the sequence.
void TNTFSanalyser::SequenceStep(const TFileNameValue& Name, TBytes Record, uint64_t Sector) {
    const size_t before = FSeq;
    bool continues = FSeq < SystemFileNames.size() && Name.Name == SystemFileNames[FSeq];
    if (continues && FSeq == 0) {
        continues = FirstDataRun(Record, FCur.MFTclus, FCur.MFTclusCount);
        if (continues) {
            FCur.MFTsec = Sector;
            // Counts as a mirror until the root folder, entry 5, has been met; the offer below
            // then clears the mark.
            FCur.isMirror = 1;
            FHaveMft = true;
        }
    } else if (continues && FSeq == 1) {
        continues = FirstDataRun(Record, FCur.MFTmirrClus, FCur.MFTmirrClusCount);
        if (continues) {
            FCur.MFTmirrSec = Sector;
            FHaveMirr = true;
        }
    } else if (continues && FSeq == 5) {
        FCur.MFTrootsec = Sector;
        FHaveRoot = true;
    }
    if (continues) ++FSeq;
    // The mirror holds the first four records only: a sequence that ends
    // there never reached the root folder.
    const bool offer = FHaveMft && FHaveMirr && ((!continues && FSeq == 4) || (continues && FSeq >= 6));
    // An MFT is offered when entry 5 matches and FSeq becomes 6. A mirror is offered when FSeq is
    // 4 and the next record does not fit. A sequence that breaks off at 5 is neither and is
    // dropped.
    if (offer) {
        if (FHaveRoot) FCur.isMirror = 0;
        if (!FCur.isMirror) AddSysFileInfo();
        else AddMirrorFileInfo();
    }
    // The reset has to precede the retry. It sets FSeq to 0, so the second pass starts with before
    // at 0 and cannot call itself again.
    if (!continues || offer) ResetSequence();
    // A record that broke a sequence may begin the next one.
    if (!continues && before != 0) SequenceStep(Name, Record, Sector);
}

// Files the record under a folder that stands for its parent's number, making that folder at the
// first child. The parent's own record need not have been found; the folders are joined into a
// tree when the scan ends.
void TNTFSanalyser::KeepItem(const TFileNameValue& Name, TBytes Record, uint64_t Sector) {
    auto* folder = static_cast<TNTFSDirectory*>(FFolderTable.Lookup(Key(Name.ParentRef)));
    if (!folder) {
        FFolders.push_back(NewNumberFolder(Name.ParentRef));
        // The pointer stays good while FFolders grows, since the vector moves the owning pointers
        // and not the folders.
        folder = FFolders.back().get();
        folder->Drive = FScanDrive.get();
        FFolderTable.Store(Key(Name.ParentRef), folder);
    }
    const bool deleted = !Name.IsDirectory() && Name.RealSize == 0;
    AddChildFromRecord(*folder, Name, deleted, Record, 0);
    // Relies on AddChildFromRecord having appended the new item as the last child.
    TCustomItem* item = folder->Children->back().get();
    if (auto* d = dynamic_cast<TNTFSDirectory*>(item)) {
        // During the scan MFTsec counts from the device's start; AssignItems later makes it
        // relative to the volume.
        d->MFTsec = Sector;
        ++DirCount;
    } else if (auto* f = dynamic_cast<TNTFSFile*>(item)) {
        f->MFTsec = Sector;
        ++FileCount;
    }
    // The smallest distance between kept records in a window serves as the estimate of the record
    // size: neighbours at sectors 1000 and 1002 give 2.
    if (FHaveFile) {
        const uint64_t d = Sector - FLastFileSec;
        FMinFileDist = FMinFileDist == 0 ? d : std::min(FMinFileDist, d);
    }
    FHaveFile = true;
    FLastFileSec = Sector;
}

// Keeps FCur unless the list is full or already has a sequence with the same MFTsec and MFTclus.
// Both cases answer false, so the callers neither count nor log it. CapLogged belongs to one list
// and limits the message to once per scan.
bool TNTFSanalyser::KeepSequence(std::vector<TNtfsSysFileInfo>& List, const char* What, bool& CapLogged) {
    if (List.size() >= NtfsMaxSysFileLists) {
        if (!CapLogged)
            DebugLogF(1, "TNTFSAnalyser.AddSysFileInfo: %d %s kept already; further ones are not used", List.size(),
                      What);
        CapLogged = true;
        return false;
    }
    for (const TNtfsSysFileInfo& s : List)
        if (s.MFTsec == FCur.MFTsec && s.MFTclus == FCur.MFTclus) return false;
    List.push_back(FCur);
    return true;
}

bool TNTFSanalyser::AddMirrorFileInfo() {
    if (!KeepSequence(MirrorFiles, "mirror sequences", FMirrorCapLogged)) return false;
    DebugLogF(1, "TNTFSAnalyser.AddSysFileInfo: mirror sequence kept, MFTsec: %d, MFTclus: %d, MFTmirrClus: %d",
              FCur.MFTsec, FCur.MFTclus, FCur.MFTmirrClus);
    return true;
}

bool TNTFSanalyser::AddSysFileInfo() {
    if (!KeepSequence(SysFiles, "system-file lists", FSysCapLogged)) return false;
    // Counts the MFT sequences kept, not drives: BuildDrives may still turn one down.
    ++DrivesAdded;
    DebugLogF(1,
              "TNTFSAnalyser.AddSysFileInfo: Adding system file info, MFTsec: %d, MFTclus: %d, MFTclusCount: %d, "
              "MFTmirrSec: %d, MFTmirrClus: %d, MFTmirrClusCount: %d, MFTrootsec: %d, isMirror: %d",
              FCur.MFTsec, FCur.MFTclus, FCur.MFTclusCount, FCur.MFTmirrSec, FCur.MFTmirrClus, FCur.MFTmirrClusCount,
              FCur.MFTrootsec, FCur.isMirror);
    return true;
}

// Turns a window's measures into a geometry, or into nothing when the record distance, cluster
// size or index block size is missing. A geometry met again raises its count and moves physsec to
// the end of the latest window that showed it. DriveInfoFor depends on both values.
void TNTFSanalyser::AddDriveInfo(uint64_t PhysSec) {
    const uint32_t bps = Device && Device->BytesPerSec ? Device->BytesPerSec : 512;
    const uint32_t perIndexBlock = FIndexBlockSize / bps;
    if (FMinFileDist >= 1 && FObservedSpc != 0 && perIndexBlock != 0) {
        TNtfsDriveInfo info;
        info.secperclus = FObservedSpc;
        // Records may lie far apart when those between them were not kept, so the distance is
        // capped at 2 sectors: 40 becomes 2, while 1 stays 1.
        info.SecPerFileRecord = static_cast<uint32_t>(std::min<uint64_t>(FMinFileDist, 2));
        info.SecPerIndexBlock = perIndexBlock;
        auto same = std::find_if(DriveInfos.begin(), DriveInfos.end(), [&](const TNtfsDriveInfo& d) {
            return d.secperclus == info.secperclus && d.SecPerFileRecord == info.SecPerFileRecord &&
                   d.SecPerIndexBlock == info.SecPerIndexBlock;
        });
        if (same != DriveInfos.end()) {
            same->physsec = PhysSec;
            ++same->count;
        } else {
            info.physsec = PhysSec;
            info.count = 1;
            DriveInfos.push_back(info);
            DebugLogF(1,
                      "TNTFSAnalyser.AddDriveInfo: adding NTFSDRIVEINFO: physsec=%d secperclus=%d SecPerFileRecord=%d "
                      "SecPerIndexBlock=%d",
                      PhysSec, info.secperclus, info.SecPerFileRecord, info.SecPerIndexBlock);
        }
    }
    // Runs whether or not a geometry came out, so that measures of two windows never mix.
    ResetWindow();
}

const TNtfsDriveInfo* TNTFSanalyser::BestDriveInfo() const {
    const TNtfsDriveInfo* best = nullptr;
    // Of equal counts the later entry wins. The result is null when no window gave a geometry.
    for (const TNtfsDriveInfo& d : DriveInfos)
        if (!best || d.count >= best->count) best = &d;
    return best;
}

// Prefers geometries last seen beyond Sector, as those windows can belong to the volume starting
// there. Among them it climbs while the counts rise and stops at the first that does not: counts
// 2, 5, 3, 9 give 5. When none lies beyond, the most frequent geometry of the whole scan is used.
const TNtfsDriveInfo* TNTFSanalyser::DriveInfoFor(uint64_t Sector) const {
    const TNtfsDriveInfo* chosen = nullptr;
    for (const TNtfsDriveInfo& d : DriveInfos) {
        if (d.physsec <= Sector) continue;
        if (!chosen) chosen = &d;
        else if (d.count > chosen->count) chosen = &d;
        else break;
    }
    return chosen ? chosen : BestDriveInfo();
}

int TNTFSanalyser::ListCount() const {
    return DriveCount ? DriveCount() : static_cast<int>(FoundDrives.size());
}

void TNTFSanalyser::AddDrive(std::unique_ptr<TCustomDrive> Drive) {
    // The drive changes hands either way: to the callback when one is set, else to FoundDrives.
    if (OnAddDrive) OnAddDrive(std::move(Drive));
    else FoundDrives.push_back(std::move(Drive));
}

// Steps back from the record's sector by its cluster number. With 8 sectors per cluster, an MFT at
// cluster 786432 and found at sector 6293504 gives 6293504 - 6291456 = 2048. Comparing by division
// first keeps the product from overflowing and the difference from going below zero. True also
// means that DriveInfoFor has a geometry for this sector, which BuildDrives relies on.
bool TNTFSanalyser::VolumeStart(const TNtfsSysFileInfo& Sf, uint64_t& Start) const {
    const TNtfsDriveInfo* info = DriveInfoFor(Sf.MFTsec);
    if (!info || info->secperclus == 0) return false;
    const uint64_t spc = info->secperclus;
    // A mirror's sequence lies at the mirror's first cluster, the MFT's at the MFT's.
    const uint64_t clus = Sf.isMirror ? Sf.MFTmirrClus : Sf.MFTclus;
    if (clus > Sf.MFTsec / spc) return false;  // the volume would start before the device
    Start = Sf.MFTsec - clus * spc;
    return Device && Start < Device->TotalSec;
}

// Lists the sequences to build from: the MFT sequences first, then mirrors at starts that no MFT
// sequence gives.
std::vector<TNtfsSysFileInfo> TNTFSanalyser::VolumesToBuild() const {
    std::vector<TNtfsSysFileInfo> out;
    std::set<uint64_t> starts;
    for (const TNtfsSysFileInfo& s : SysFiles) {
        uint64_t start = 0;
        if (s.isMirror) continue;
        out.push_back(s);
        if (VolumeStart(s, start)) starts.insert(start);
    }
    // The mirror's copy of $MFT holds the MFT's runs as the first record does:
    // when the MFT's own first records are gone, the mirror places the volume,
    // but only when found records would belong to it (a mirror met with
    // nothing else gives nothing).
    std::map<uint64_t, const TNtfsSysFileInfo*> mirrors;
    for (const TNtfsSysFileInfo& m : MirrorFiles) {
        uint64_t start = 0;
        // Of several mirrors giving the same start, emplace keeps the first.
        if (VolumeStart(m, start) && !starts.count(start)) mirrors.emplace(start, &m);
    }
    if (mirrors.empty()) return out;
    // The mirrors' starts join those of the MFT sequences, so a record counts for a mirror only
    // when no other known start lies nearer below it. This matches the way AssignItems hands out
    // the records.
    for (const auto& [start, m] : mirrors) starts.insert(start);
    std::set<uint64_t> used;
    for (const auto& folder : FFolders)
        if (folder->Children)
            for (const auto& child : *folder->Children) {
                const uint64_t sec = RecordSector(*child);
                auto above = starts.lower_bound(sec);
                if (above != starts.begin() && mirrors.count(*std::prev(above))) used.insert(*std::prev(above));
            }
    for (uint64_t start : used) {
        const TNtfsSysFileInfo* m = mirrors.at(start);
        DebugLogF(1, "TNTFSAnalyser.AnalyseSecStop: no MFT sequence for the mirror at sector %d; the volume at %d is "
                     "rebuilt from its mirror", m->MFTsec, start);
        out.push_back(*m);
    }
    return out;
}

// Tries two drives per volume from one rebuilt boot sector. The first, b, is mounted and read
// through its own MFT and is handed over at once if that works. The second, a, is to hold the
// found records; it waits in FNewDrives for AssignItems. An exception ends the work on one volume
// and leaves the others to go on.
void TNTFSanalyser::BuildDrives(const std::vector<TNtfsSysFileInfo>& Volumes, std::vector<TNTFSdrive*>& NewDrives) {
    const uint64_t total = Device ? Device->TotalSec : 0;
    for (size_t i = 0; i < Volumes.size(); ++i) {
        const TNtfsSysFileInfo& sf = Volumes[i];
        uint64_t start = 0;
        if (!VolumeStart(sf, start)) continue;
        const TNtfsDriveInfo* info = DriveInfoFor(sf.MFTsec);
        DebugLogF(1, "TNTFSAnalyser.AnalyseSecStop: sysfilelist %d is non mirror, creating bs-rebuilt and file rebuilt drive",
                  i);
        try {
            auto a = std::make_unique<TNTFSdrive>();
            a->Device = Device;
            a->PosBootSec = start;
            a->PartOfs = start;
            // The volume reaches to the device's end at most, not beyond it.
            a->PartSectors = total - start;
            a->Flags = dfRebuilt;
            RebuildBootSector(a->BootSector, total - start, info->SecPerIndexBlock, info->SecPerFileRecord,
                              sf.MFTmirrClus, sf.MFTclus, info->secperclus);
            // Taken before b is listed, so both drives share the number: with two drives listed
            // they become (3.1) and (3.2).
            const std::string n = Format("%d", ListCount() + 1);
            const std::string rebuilt = TranslateText("NTFS (rebuilt)");

            auto b = std::make_unique<TNTFSdrive>();
            b->Assign(a.get());
            b->Flags = dfRebuilt;
            if (b->MountDrive(true, false)) {
                b->Name += " (" + n + ".1) " + rebuilt;
                b->CreateRootItems();
                // A drive with the same device, start and length is not listed twice; the
                // found-records drive is still tried.
                const bool listed = DriveListed ? DriveListed(*b) : std::any_of(FoundDrives.begin(), FoundDrives.end(), [&](const auto& d) {
                    return d->Device == b->Device && d->PartOfs == b->PartOfs && d->PartSectors == b->PartSectors;
                });
                if (!listed) {
                    DebugLogF(1,
                              "TNTFSAnalyser.AnalyseSecStop: Adding drive with rebuilt bootsector, PartOfs: %d, "
                              "SecPerClus: %d, MFTclus: %d, MFTmirrClus: %d, SecPerFileRecord: %d, SecPerIndexBlock: %d",
                              b->PartOfs, info->secperclus, sf.MFTclus, sf.MFTmirrClus, info->SecPerFileRecord,
                              info->SecPerIndexBlock);
                    AddDrive(std::move(b));
                }
            }
            // The drive of the found records: its Root holds them.
            auto root = NewNumberFolder(0);
            root->SetName(TranslateText("Root"));
            root->Drive = a.get();
            a->Root = std::move(root);
            if (!a->CalcDriveInfo(true)) {
                DebugLogF(1, "TNTFSAnalyser.AnalyseSecStop: the rebuilt geometry at PartOfs %d does not read; no drive",
                          start);
                continue;
            }
            a->Name += " (" + n + ".2) " + rebuilt;
            a->Flags = dfRebuilt | dfFoundByScan;
            a->CreateRootItems();
            // NewDrives borrows the pointer while FNewDrives owns the drive, so it stays valid
            // until the drive is handed on.
            NewDrives.push_back(a.get());
            FNewDrives.push_back(std::move(a));
        } catch (const std::exception& e) {
            DebugLogF(1, "TNTFSAnalyser.AnalyseSecStop creatin drives - hashtable loop: EXCEPTION occured %s at address: %p",
                      e.what(), nullptr);
        }
    }
}

// Moves the found items from the scan's folders to the drives. NewDrives must not be empty, since
// its first drive takes the records that lie below every start. The children of one scan folder
// may go to different drives, each of which then gets its own copy of that folder.
void TNTFSanalyser::AssignItems(const std::vector<TNTFSdrive*>& NewDrives, TStatusDialog* Status) {
    DebugLog("TNTFSAnalyser.AnalyseSecStop: sorting lost files...", 1);
    DebugLogF(1, "TNTFSAnalyser.AnalyseSecStop: Assigning %d files to drives...", FileCount);
    if (Status) {
        Status->SetTexts("", TranslateText("Building drives..."), TranslateText("Full scan - Please wait..."), "", "");
        Status->Position = 0;
        Status->Total = FFolders.empty() ? 0 : FFolders.size() - 1;
        Status->Step = 1;
        Status->UpdateInterval = 500;
    }
    // The volume starts in ascending order; of equal starts the first drive made.
    std::vector<TNTFSdrive*> byStart(NewDrives);
    std::stable_sort(byStart.begin(), byStart.end(),
                     [](const TNTFSdrive* a, const TNTFSdrive* b) { return a->PartOfs < b->PartOfs; });
    for (auto& folder : FFolders) {
        try {
            if (folder->Children)
                for (auto& child : *folder->Children) {
                    const uint64_t sec = RecordSector(*child);
                    TNTFSdrive* target = NearestStartBelow(byStart, sec);
                    if (!target) target = NewDrives.front();
                    TCustomDirectory& root = *target->Root;
                    root.EnsureChildren();
                    // Looking at the last child is enough: a scan folder is worked through in one
                    // go, so its copy, once made, is still the last one in that drive's root.
                    auto* holder = root.Children->empty() ? nullptr
                                                          : dynamic_cast<TNTFSDirectory*>(root.Children->back().get());
                    if (!holder || holder->MFTfileRef != folder->MFTfileRef) {
                        auto copy = std::make_unique<TNTFSDirectory>();
                        folder->AssignTo(*copy);
                        copy->Drive = target;
                        copy->EnsureChildren();
                        holder = static_cast<TNTFSDirectory*>(root.AddChild(std::move(copy)));
                    }
                    // A record before the volume's start keeps its place on the
                    // device: the offset wraps, as partition-relative reads add
                    // PartOfs back.
                    if (auto* d = dynamic_cast<TNTFSDirectory*>(child.get())) d->MFTsec = sec - target->PartOfs;
                    else if (auto* f = dynamic_cast<TNTFSFile*>(child.get())) f->MFTsec = sec - target->PartOfs;
                    // The item must let go of the scan drive here, because FreeItems deletes that
                    // drive while the item lives on.
                    child->Drive = target;
                    holder->AddChild(std::move(child));
                }
        } catch (const std::exception& e) {
            DebugLogF(1,
                      "TNTFSAnalyser.AnalyseSecStop assigning files to drives - hashtable loop: EXCEPTION occured %s at "
                      "address: %p",
                      e.what(), nullptr);
        }
        // The table entry goes before its folder is freed, so no lookup can reach a deleted
        // folder. Freeing each folder at once keeps memory down during a long assignment.
        FFolderTable.Remove(Key(folder->MFTfileRef));
        folder.reset();
        if (Status) {
            Status->StepIt();
            if (Status->NeedsRefresh()) ProcessMainFormMessages();
            // Cancelling takes effect between folders. Items not yet assigned are dropped by the
            // clear below, and the drives keep what they have received.
            if (Status->Cancelled) break;
        }
    }
    FFolders.clear();
}

// The scan drive goes last, as the found folders point to it.
void TNTFSanalyser::FreeItems() {
    FFolderTable.Clear();
    FFolders.clear();
    FNewDrives.clear();
    FScanDrive.reset();
}

void TNTFSanalyser::AnalyseSecStop(TStatusDialog* Status) {
    DebugLog("TNTFSAnalyser.AnalyseSecStop: entered...", 1);
    const char* tooSmall = "Could not detect NTFS-parameters on this drive. Please scan a larger area.";
    // The last window ends with the scan, full or not, and so does a mirror's
    // sequence that no later record broke.
    if (FWindow > 0) AddDriveInfo(FLastSector);
    FWindow = 0;
    if (FHaveMft && FHaveMirr && FSeq == 4) AddMirrorFileInfo();
    ResetSequence();
    const std::vector<TNtfsSysFileInfo> volumes = VolumesToBuild();
    if (volumes.empty()) {
        // Without a single file record the scan ends quietly; the message is meant for areas that
        // do hold NTFS records but show no MFT or mirror.
        if (FRecordsSeen > 0) {
            DebugLog("TNTFSAnalyser.AnalyseSecStop: Could not find any $MFT or $MFTmirr - cannot recover NTFS drive", 1);
            MessageBox(TranslateText(tooSmall), "", MB_OK | MB_ICONERROR);
        }
        FreeItems();
        DebugLog("TNTFSAnalyzer.AnalyseSecStop: done", 1);
        return;
    }
    DebugLogF(1, "TNTFSAnalyser.AnalyseSecStop: %d sysfilelist(s) found. Creating drives.", volumes.size());
    std::vector<TNTFSdrive*> made;
    BuildDrives(volumes, made);
    if (made.empty()) {
        MessageBox(TranslateText(tooSmall), "", MB_OK | MB_ICONERROR);
        DebugLog("TNTFSAnalyser.AnalyseSecStop: Could not detect NTFS drive info (scan area to small?) - EXITING FULL SCAN",
                 1);
        FreeItems();
        DebugLog("TNTFSAnalyzer.AnalyseSecStop: done", 1);
        return;
    }
    // The items have to be on their drives before the loop below, which rebuilds and counts each
    // drive's own Root.
    AssignItems(made, Status);
    const bool rebuild = DeviceOptions().RebuildFolderStruc;
    DebugLogF(1, "TNTFSAnalyser.AnalyseSecStop: Building directory structure for %d drives...", made.size());
    for (size_t i = 0; i < FNewDrives.size(); ++i) {
        std::unique_ptr<TNTFSdrive>& drive = FNewDrives[i];
        DebugLogF(1, "TNTFSAnalyser.AnalyseSecStop: ------------DRIVE NUMBER %d -------------", i);
        DebugLogF(1, "AnalyseSecStop: RoutDir.Children.Count= %d", drive->Root->ChildCount());
        DebugLogF(1, "AnalyseSecStop: Building directory structure for drive with PartOfs %d...", drive->PartOfs);
        if (!rebuild) {
            DebugLog("TNTFSAnalyser.AnalyseSecStop: skipping rebuild folder struc", 1);
        } else {
            // A new table for each drive, shared by both phases: record numbers repeat between
            // volumes, and a common table would mix their folders.
            THashTable64 found;
            if (Status) {
                Status->Position = 0;
                Status->Total = drive->Root->ChildCount();
                Status->SetTexts("", FormatUntrusted(TranslateText("Phase %d of %d"), "Phase %d of %d", 1, 2),
                                 TranslateText("Drive: ") + drive->Name, TranslateText("Building directory structure..."),
                                 "");
            }
            ReadFoundFolders(*drive->Root, found, Status, "TNTFSAnalyser.AnalyseSecStop - building dir structure PHASE 1");
            DebugLog("AnalyseSecStop: Merging directory structure for current drive...", 1);
            if (Status) {
                Status->Position = 0;
                Status->SetTexts("", FormatUntrusted(TranslateText("Phase %d of %d"), "Phase %d of %d", 2, 2), "", "", "");
            }
            MergeFoundFolders(*drive->Root, found, Status, "TNTFSAnalyser.AnalyseSecStop - building dir structure PHASE 2");
        }
        DebugLog("TNTFSAnalyser.AnalyseSecStop: Freeing up memory", 1);
        DebugLog("TNTFSAnalyser.AnalyseSecStop: calling getitemscount ", 1);
        uint32_t dirs = 0, files = 0;
        // Counted after merging, so the number in the drive's name fits the tree that is handed
        // over.
        drive->Root->CountFilesAndDirs(dirs, files, true);
        drive->Name += Format(", %d ", files) + TranslateText("Files");
        DebugLogF(1, "TNTFSAnalyser.AnalyseSecStop: Adding drive withPartOfs: %d, TotDirCount: %d, TotFileCount: %d",
                  drive->PartOfs, dirs, files);
        // The name is copied because AddDrive takes the drive and leaves this pointer empty, while
        // the log line still needs the name.
        const std::string name = drive->Name;
        AddDrive(std::move(drive));
        DebugLogF(1, "TNTFSAnalyser.AnalyseSecStop: rebuild folder for drive nr %d: \"%s\" done ", i, name);
        DebugLog("TNTFSAnalyser.AnalyseSecStop: --------------------------------------------", 1);
    }
    FreeItems();
    DebugLog("TNTFSAnalyzer.AnalyseSecStop: done", 1);
}

}  // namespace rec
