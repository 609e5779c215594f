/*
 * Mounts a FAT volume and gives the folder and file classes its clusters, sectors and directory
 * entries. MountDrive gets the boot sector and CalcDriveInfo derives the geometry from it; the
 * chain and entry readers depend on those numbers, so mounting comes first. Folder reading runs
 * from GetNextEntry through GetNextRecord to NextCluster and the FAT. Sector numbers count from
 * PartOfs, which ReadSec adds. The FAT, directory sectors and file data each have a cache for one
 * read, so a new read replaces the earlier content.
 */
#include "engine/fat/fat_drive.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/devices/device.h"
#include "engine/devices/device_services.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/fat/fat_directory.h"
#include "engine/fat/fat_long_name.h"
#include "engine/model/tree_view.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "foundation/translation.h"
#include "foundation/utf_text.h"

namespace rec {

namespace {

// Called as a function of its own, this yields a place inside the handler that logs; if inlined,
// it yields that handler's caller.
const void* ReturnAddress() { return __builtin_return_address(0); }

// Column captions of the content list and the text file list.
const char* const kColumns[9] = {"Name", "Size", "Date modified", "Cluster", "Condition",
                                 "Type", "Date last accessed", "Date created", "Location"};

}  // namespace

TFATdrive::TFATdrive() = default;

TFATdrive::~TFATdrive() {
    try {
        // The folders point back to this drive, so they are released while its members still
        // exist.
        Root.reset();
        Deleted.reset();
        Lost.reset();
        OtherLost.reset();
        Searched.reset();
    } catch (const std::exception& e) {
        DebugLogF(1, "TFATdrive.Destroy: EXCEPTION occured: %s at address: %p", e.what(), ReturnAddress());
    }
}

std::string TFATdrive::GetFileSystemName() {
    switch (FATtype) {
        case ftFAT12: return "FAT12";
        case ftFAT16: return "FAT16";
        case ftFAT32: return "FAT32";
        default: return {};
    }
}

std::string TFATdrive::GetFileListHeader() { return FileListHeaderLine(kColumns); }

bool TFATdrive::ReadSec(uint32_t Count, void* Buffer, bool ShowDialog, uint64_t LBA) {
    if ((Flags & dfUnreadable) || !Device) return false;
    // Checked before the addition, which could otherwise wrap round to a low sector of the device.
    if (LBA > std::numeric_limits<uint64_t>::max() - PartOfs) return false;
    // Nothing past the device's end: the volume may claim more than an image holds.
    const uint64_t at = PartOfs + LBA;
    Count &= 0xFFFF;
    // Compares with the sectors left instead of adding Count to the position, so the test itself
    // cannot overflow. A read that goes past the end in part is refused as a whole.
    if (at >= Device->TotalSec || Count > Device->TotalSec - at) return false;
    return Device->ReadSec(Count, Buffer, ShowDialog, at);
}

// Forgets the cached sector numbers but keeps the buffers. This is needed when the geometry
// changes, since the same number may then mean another place or size.
void TFATdrive::ResetCaches() {
    FFATCache.Sector = FDirCache.Sector = FDataCache.Sector = TSectorCache::None;
}

bool TFATdrive::ReadCached(TSectorCache& Cache, uint64_t Sector, uint32_t Count) {
    // A hit needs the same start sector and at least as many sectors. A FAT12 entry that crosses a
    // sector border therefore causes a new read when just its first sector is cached.
    if (Cache.Sector == Sector && Cache.Count >= Count) return true;
    const size_t bytes = size_t{Count} * BytesPerSector();
    if (Cache.Buffer.size() < bytes) Cache.Buffer.resize(bytes);
    if (ReadSec(Count, Cache.Buffer.data(), true, Sector)) {
        Cache.Sector = Sector;
        Cache.Count = Count;
        return true;
    }
    // Nothing of an earlier sector may pass for this one.
    std::fill(Cache.Buffer.begin(), Cache.Buffer.end(), uint8_t{0});
    // The zeroed buffer also serves GetFAT, which puts the number of a failed sector back so that
    // its entries decode as 0.
    Cache.Sector = TSectorCache::None;
    return false;
}

// ---- mounting ----

bool TFATdrive::MountDrive(bool Silent, bool TestRoot) {
    // One flag for each stage, logged together at the end: boot sector in hand, geometry worked
    // out, drive accepted. A stage runs only if the one before it succeeded.
    bool bsRead = false, calc = false, result = false;
    try {
        // For a rebuilt drive Boot is used as it stands; nothing is read from the disk and the
        // start is not moved.
        if (Flags & dfRebuilt) {
            bsRead = true;
        } else if (Device && Device->BytesPerSec > 0 && Device->BytesPerSec <= MaxFATSectorSize &&
                   PosBootSec >= PartOfs) {
            const uint16_t bps = Device->BytesPerSec;
            std::vector<uint8_t> sec(bps), other(bps);
            // PosBootSec counts from the start of the device, while ReadSec expects a number
            // relative to PartOfs.
            const uint64_t rel = PosBootSec - PartOfs;
            if (ReadSec(1, sec.data(), true, rel)) {
                std::copy_n(sec.begin(), kBootSectorKept, Boot.Bytes.begin());
                bsRead = true;
                const uint16_t bk = Boot.BPB_BkBootSec();
                // Once BootSecIsCopy is set, PartOfs has already been moved back and must not move
                // a second time.
                if (!BootSecIsCopy && bk >= 1 && bk <= 31) {
                    // If the sector bk further on has the same first 36 bytes, it is the backup
                    // and the sector in hand is the primary one, so nothing moves. Those bytes are
                    // the part of the boot sector that the FAT types share. If that sector cannot
                    // be read, the mount fails.
                    if (!ReadSec(1, other.data(), true, rel + bk)) {
                        bsRead = false;
                    } else if (!std::equal(sec.begin(), sec.begin() + 36, other.begin()) && bk <= PartOfs &&
                               bk <= PosBootSec) {
                        // The sector found may be the backup of a boot sector bk
                        // sectors earlier: move there only when that one matches.
                        // With that one gone, the FAT tells: it starts behind
                        // the reserved sectors counted from the earlier start.
                        std::vector<uint8_t> primary(bps);
                        // Reads from the device directly, because this sector may lie before
                        // PartOfs, where the drive's own ReadSec cannot reach.
                        const bool matches = Device->ReadSec(1, primary.data(), true, PosBootSec - bk) &&
                                             IsFATBootSector(primary) &&
                                             std::equal(sec.begin(), sec.begin() + 36, primary.begin());
                        const auto fatAt = [&](uint64_t Start) {
                            std::vector<uint8_t> fat(bps);
                            return Device->ReadSec(1, fat.data(), true, Start + Boot.BPB_RsvdSecCnt()) &&
                                   TFATAnalyser::FirstFATSectorType(fat.data(), fat.size()) != 0;
                        };
                        // Example: the sector found is 69, bk is 6 and 32 sectors are reserved. A
                        // FAT at 63 + 32 = 95 and none at 69 + 32 = 101 shows that the volume
                        // starts at 63. Both tests are needed, as one FAT alone would not tell the
                        // two starts apart.
                        const bool gone =
                            !matches && !IsFATBootSector(primary) && fatAt(PosBootSec - bk) && !fatAt(PosBootSec);
                        if (matches || gone) {
                            if (gone)
                                DebugLogF(1, "TFATdrive.MountDrive: the boot sector %d sectors before sector %d is "
                                          "gone; its FAT is there, the drive starts there", bk, PosBootSec);
                            BootSecIsCopy = 1;
                            // Volume sectors now count from the earlier start. PosBootSec stays,
                            // so a later mount finds the same copy at relative sector bk.
                            PartOfs -= bk;
                        } else {
                            DebugLogF(1,
                                      "TFATdrive.MountDrive: no matching boot sector %d sectors before sector %d; "
                                      "the drive start stays",
                                      bk, PosBootSec);
                        }
                    }
                }
            }
        } else if (Device) {
            DebugLogF(1, "TFATdrive.MountDrive: device sector size %d is not supported (at most %d)",
                      Device->BytesPerSec, MaxFATSectorSize);
        }
        if (bsRead) {
            calc = CalcDriveInfo(Silent);
            result = calc;
            // The option to mount bad drives skips the root test, so the geometry alone decides.
            if (calc && TestRoot && !DeviceOptions().MountBadDrives) result = TestRootDirectory();
            if (result) CreateRootItems();
        }
    } catch (const std::exception& e) {
        DebugLogF(1, "TFATdrive.MountDrive: EXCEPTION occured: %s at address: %p", e.what(), ReturnAddress());
    }
    DebugLogF(1,
              "TFATdrive.MountDrive: bsStrucGood=%d, CalcDriveInfo result=%d, bootseciscopy=%d, posbootsec=%d, "
              "BPB_BkBootSec=%d, partofs=%d",
              int{bsRead}, int{calc}, BootSecIsCopy, PosBootSec, Boot.BPB_BkBootSec(), PartOfs);
    if (result)
        Flags &= ~dfNotMounted;
    else
        Flags |= dfNotMounted;
    return result;
}

// Works out the geometry from Boot and finally reads the root's first sector. Corrections change
// Boot in memory, not the disk. Each of them also sets wrong, and with wrong set the call answers
// false even when the user agreed to go on.
bool TFATdrive::CalcDriveInfo(bool Silent) {
    bool result = false;
    try {
        TFATBootSector& bs = Boot;
        DebugLogF(1, "TFATdrive.CalcDriveInfo: Calculating drive info for FAT drive %s", Name);
        DebugLogF(1, "TFATdrive.CalcDriveInfo: bs.BPB_BytesPSec: %d, bs.BPB_SecPerClus: %d", bs.BPB_BytesPSec(),
                  bs.BPB_SecPerClus());
        DebugLogF(1, "TFATdrive.CalcDriveInfo: bs.BPB_RootEntCnt: %d, bs.BPB_FATsz16: %d, bs.BPB_FATsz32: %d",
                  bs.BPB_RootEntCnt(), bs.BPB_FATsz16(), bs.BPB_FATsz32());
        DebugLogF(1,
                  "TFATdrive.CalcDriveInfo:   bs.BPB_TotSec16: %d, bs.BPB_TotSec32: %d, bs.BPB_NumFATs: %d, "
                  "bs.BPB_RsvdSecCnt: %d, bs.BPB_RootClus: %d",
                  bs.BPB_TotSec16(), bs.BPB_TotSec32(), bs.BPB_NumFATs(), bs.BPB_RsvdSecCnt(), bs.BPB_RootClus());
        bool wrong = false;
        const TOptions& opt = DeviceOptions();
        // True means carry on. No question is shown in silent mode or when errors are to be
        // ignored.
        const auto ask = [&](const char* Question, int Value) {
            if (Silent || opt.IgnoreAllErrors) return true;
            const std::string text = FormatUntrusted(TranslateText(Question), Question, Value);
            return MessageBox(text, "", MB_YESNO | MB_ICONERROR) == IDYES;
        };

        const uint16_t bpsRead = bs.BPB_BytesPSec();
        if (bpsRead != 512 && bpsRead != 1024 && bpsRead != 2048 && bpsRead != 4096) {
            bs.SetBytesPSec(512);
            wrong = true;
            DebugLogF(1, "TFATdrive.CalcDriveInfo: BPB_BytesPSec corrected to: %d", 512);
            if (!ask("FAT file system error: BytesPerSector has incorrect size (%d).\nTry to correct failure in "
                     "memory?",
                     bpsRead))
                return false;
        }
        const uint8_t spcRead = bs.BPB_SecPerClus();
        // The last test accepts powers of two: 8 & 7 is 0 and passes, 6 & 5 is 4 and fails.
        if (spcRead == 0 || spcRead > 128 || (spcRead & (spcRead - 1)) != 0) {
            bs.SetSecPerClus(1);
            wrong = true;
            DebugLogF(1, "TFATdrive.CalcDriveInfo: BPB_SecPerClus corrected to: %d", 1);
            if (!ask("FAT file system error: SectorsPerCluster has incorrect size (%d).\nTry to correct failure in "
                     "memory?",
                     spcRead))
                return false;
        }
        if (bs.BPB_NumFATs() != 1 && bs.BPB_NumFATs() != 2) {
            bs.SetNumFATs(1);
            wrong = true;
            DebugLogF(1, "TFATdrive.CalcDriveInfo: BPB_NumFATs corrected to: %d", 1);
        }
        const uint32_t bps = bs.BPB_BytesPSec();
        const uint32_t deviceBps = Device ? Device->BytesPerSec : bps;
        // Volume sector numbers go to the device without conversion, so both sector sizes must be
        // equal.
        if (bps != deviceBps || bps > MaxFATSectorSize) {
            DebugLogF(1,
                      "TFATdrive.CalcDriveInfo: sector size %d of the boot sector does not fit the device's %d "
                      "(at most %d); the drive is not mounted",
                      bps, deviceBps, MaxFATSectorSize);
            return false;
        }
        const uint32_t spc = bs.BPB_SecPerClus();
        const uint32_t nfats = bs.BPB_NumFATs();

        // Entries take 32 bytes and the result is rounded up: 512 entries in sectors of 512 bytes
        // fill 32 sectors. With an entry count of 0, as on FAT32, it is 0.
        RootDirSectors = (uint32_t{bs.BPB_RootEntCnt()} * 32 + bps - 1) / bps;
        // A 16-bit size of 0 means that the 32-bit field holds the size.
        FATsz = bs.BPB_FATsz16() ? bs.BPB_FATsz16() : bs.BPB_FATsz32();
        if (FATsz == 0) wrong = true;
        FATsectors = FATsz * nfats;
        // Example: 1 reserved sector, two FATs of 250 sectors and 32 root sectors put the data
        // area at sector 533 of the volume.
        FirstDataSector = uint64_t{bs.BPB_RsvdSecCnt()} + FATsectors + RootDirSectors;
        if (!wrong) {
            PartSectors = bs.BPB_TotSec16() ? bs.BPB_TotSec16() : bs.BPB_TotSec32();
            if (PartSectors == 0) wrong = true;
        }
        // The type and the cluster count follow the block's own count, also on
        // a device cut short: its entries keep their names and sizes, and the
        // reads stop at the device's end (ReadSec).
        if (PartSectors == 0 && Device && Device->TotalSec > PartOfs) PartSectors = Device->TotalSec - PartOfs;
        // The comparison keeps the unsigned subtraction from wrapping when the volume is smaller
        // than its own system area.
        if (PartSectors >= FirstDataSector && !wrong)
            TotDataSec = PartSectors - FirstDataSector;
        else
            TotDataSec = PartSectors & 0xFFFFFFFFu;
        CountOfClusters = static_cast<uint32_t>(std::min<uint64_t>(TotDataSec / spc, 0xFFFFFFFFu));
        // The cluster count alone decides the type, not a text in the boot sector: 4084 clusters
        // make FAT12, 4085 make FAT16, 65524 still FAT16 and 65525 FAT32.
        FATtype = CountOfClusters < 4085 ? ftFAT12 : CountOfClusters < 65525 ? ftFAT16 : ftFAT32;
        DebugLogF(1,
                  "TFATdrive.CalcDriveInfo: BootSecSeemsWrong: %d, RootDirSectors: %d, FATsectors: %d, TotalSec: %d, "
                  "FirstDataSector: %d, TotDataSec: %d, CountOfClusters: %d, FATtype: %d",
                  int{wrong}, RootDirSectors, FATsectors, PartSectors, FirstDataSector, TotDataSec, CountOfClusters,
                  FATtype);
        // Clusters beyond the device's end cannot be read; the lost-data search
        // stays on those that exist.
        if (Device && Device->TotalSec > 0) {
            const uint64_t start = PartOfs + FirstDataSector;
            const uint64_t held = Device->TotalSec > start ? (Device->TotalSec - start) / spc : 0;
            if (CountOfClusters > held)
                DebugLogF(1,
                          "TFATdrive.CalcDriveInfo: the boot sector counts %d clusters, the device holds %d of them; "
                          "files in the others cannot be read",
                          CountOfClusters, held);
        }

        // Both factors are powers of two here, so a product above 32768 is a multiple of 65536 and
        // becomes 0 in 16 bits: 512 * 128 gives 0. The test for 0 is thus what rejects clusters
        // that are too large.
        BytePerClus = static_cast<uint16_t>(bps * spc);
        if (BytePerClus == 0 || BytePerClus > 32768) {
            wrong = true;
            if (!Silent)
                MessageBox(FormatUntrusted(TranslateText("bad parameter in boot sector: bytes per cluster=%d"),
                                           "bad parameter in boot sector: bytes per cluster=%d", BytePerClus),
                           "Information", MB_OK | MB_ICONINFORMATION);
        }
        if (wrong) {
            DebugLog("TFATdrive.CalcDriveInfo: exiting with result=false, because bootSecSeemsWrong=1", 1);
            return false;
        }

        // On FAT12 and FAT16 the root is a fixed area right behind the FATs. RootClus 0 makes the
        // readers go by sector number instead of following a chain.
        if (FATtype != ftFAT32) {
            FirstRootDirSecNum = uint64_t{bs.BPB_RsvdSecCnt()} + FATsectors;
            RootClus = 0;
        } else {
            const uint32_t rc = bs.BPB_RootClus();
            // The two messages only inform; the work goes on with the value as read.
            if (!Silent && rc > CountOfClusters) {
                const char* t = "bad parameter in boot sector: root directory cluster %d > count of clusters !";
                MessageBox(FormatUntrusted(TranslateText(t), t, rc), "Information", MB_OK | MB_ICONINFORMATION);
            }
            if (!Silent && rc < 2) {
                const char* t = "bad parameter in boot sector: root directory cluster %d < 2 !";
                MessageBox(FormatUntrusted(TranslateText(t), t, rc), "Information", MB_OK | MB_ICONINFORMATION);
            }
            // Cluster numbers start at 2, so root cluster 2 is the first data sector itself.
            FirstRootDirSecNum = rc >= 2 ? FirstDataSector + uint64_t{rc - 2} * spc : 0;
            RootClus = rc;
        }
        DebugLogF(1, "TFATdrive.CalcDriveInfo: BytePerClus: %d, FirstRootDirSecNum: %d, RootClus: %d", BytePerClus,
                  FirstRootDirSecNum, RootClus);
        // Must come before the first read below, as the caches may still hold sectors read under
        // other numbers.
        ResetCaches();
        // Copies count from 1 here, so chains are followed in the first FAT; 0 would mean reading
        // without one.
        UseFAT = 1;

        // The first entry of the root's first sector, read as a sector: a
        // FAT32 root cluster below 2 leaves sector 0 here.
        TDirEntry first{};
        // A root whose first sector cannot be read fails the whole calculation.
        result = ReadCached(FDirCache, FirstRootDirSecNum, 1);
        if (result) std::copy_n(FDirCache.Buffer.begin(), kDirEntrySize, first.begin());
        if (result && first[11] == faVolumeLabel) {
            Name = TFATAnalyser::LabelText(first);
        } else {
            // Without a label entry in the root, the name comes from the label field of the boot
            // sector, which lies at byte 71 on FAT32 and at byte 43 otherwise. It has up to 11
            // bytes and need not end with a zero.
            const size_t at = FATtype == ftFAT32 ? 71 : 43;
            const auto* p = reinterpret_cast<const char*>(Boot.Bytes.data() + at);
            Name = ShortNameBytesToUtf8(std::string_view(p, strnlen(p, 11)));
        }
        DebugLogF(1, "TFATdrive.CalcDriveInfo: result=%d", int{result});
    } catch (const std::exception& e) {
        DebugLogF(1, "TFATdrive.CalcDriveInfo: EXCEPTION occured: %s at address: %p", e.what(), ReturnAddress());
        return false;
    }
    return result;
}

bool TFATdrive::TestRootDirectory() {
    TFATDirectory test;
    test.SetName("Test");
    test.Drive = this;
    // On FAT32 the root has a cluster number like any other folder, and this object is not the
    // drive's own Root. The flag keeps ReadChildren from looking for "." and "..".
    test.TopLevel = true;
    test.FirstCluster = RootClus;
    test.FirstSector = FirstRootDirSecNum;
    // The filter is shared and keeps this value after the test, so whoever reads next has to set
    // its own.
    ChildFilter = {1, 0, 0};
    test.ReadChildren();
    if (test.ChildCount() > 0) return true;
    // No child: the root still passes when its entries (a volume label, long
    // names without a file) are sound and end with the end-of-folder mark.
    TDirCursor c = StartCursor(RootClus, FirstRootDirSecNum);
    TDirEntry e;
    while (GetNextRecord(c, true, e)) {
        if (e[0] == 0) return true;
        if (!TFATAnalyser::IsValidEntry(e, CountOfClusters)) return false;
    }
    // The records ran out without the end mark, for instance at the end of the chain or at an
    // unreadable sector.
    return false;
}

void TFATdrive::CreateRootItems() {
    const auto make = [this](std::unique_ptr<TCustomDirectory>& Slot, const char* Caption, bool AtRoot) {
        // A folder already in place is kept with its contents, so a second mount does not throw
        // away earlier results.
        if (Slot) return;
        auto d = std::make_unique<TFATDirectory>();
        d->SetName(TranslateText(Caption));
        d->Drive = this;
        if (AtRoot) {
            // Root and Deleted both point at the root of the volume; the filter in force when they
            // are read makes the difference.
            d->FirstCluster = RootClus;
            d->FirstSector = FirstRootDirSecNum;
        } else {
            d->EnsureChildren();
        }
        Slot = std::move(d);
    };
    make(Root, "Root", true);
    make(Deleted, "Deleted", true);
    make(Lost, "Lost", false);
    // The raw-scan folder class takes this place once the raw drive exists.
    make(OtherLost, "Other Lost", false);
    make(Searched, "Searched", false);
}

void TFATdrive::AddTreeHeaderSections(TTreeView& Tree) {
    // The rows follow the order of kColumns, as the loop below pairs them by index. A column added
    // to one has to be added to the other, and to the count of 9.
    static const struct {
        int Width;
        TSectionKind Kind;
        bool Editable;
    } layout[9] = {{150, TSectionKind::Text, true},      {60, TSectionKind::Number, true},
                   {100, TSectionKind::DateTime, false}, {60, TSectionKind::Number, true},
                   {60, TSectionKind::Text, false},      {100, TSectionKind::Text, false},
                   {100, TSectionKind::DateTime, false}, {100, TSectionKind::DateTime, false},
                   {400, TSectionKind::Text, false}};
    // Cleared first, so that calling this again does not double the columns.
    Tree.ClearSections();
    for (int i = 0; i < 9; ++i)
        Tree.AddSection({TranslateText(kColumns[i]), layout[i].Width, layout[i].Kind, layout[i].Editable});
}

void TFATdrive::AddDriveToTreeLeft() {
    // Done before the check for the form, so the folders are collapsed even when there is no tree
    // to fill.
    for (TCustomDirectory* d : TopFolders())
        if (d) d->SetExpanded(false, true);
    if (!MainForm || !MainForm->TreeLeft) return;
    TTreeView& tree = *MainForm->TreeLeft;
    struct TTop {
        TCustomDirectory* Folder;
        const char* Caption;
        TTreeNode** Field;
        int Icon;
        TChildFilter Filter;
    };
    const TTop tops[5] = {{Root.get(), "Root", &MainForm->RootNode, iiFolder, {0, 0, 0}},
                          {Deleted.get(), "Deleted", &MainForm->DeletedNode, iiRecycle, {1, 1, 0}},
                          {Lost.get(), "Lost", &MainForm->LostNode, iiFolderFound, {1, 1, 0}},
                          {OtherLost.get(), "Other Lost", &MainForm->OtherLostNode, iiFolderFound, {1, 1, 0}},
                          {Searched.get(), "Searched", &MainForm->SearchedNode, iiFileFound, {1, 1, 0}}};
    tree.BeginUpdate();
    // The form's pointer is cleared before the folder is tested. A drive without this folder then
    // leaves null there, not a node from an earlier call.
    for (const TTop& t : tops) {
        *t.Field = nullptr;
        if (!t.Folder) continue;
        TTreeNode* node = tree.AddChild(nullptr, TranslateText(t.Caption), t.Folder);
        *t.Field = node;
        node->SetImageIndex(MainForm->GetIconIndex(t.Icon));
        // Set before the node is filled, since reading a folder's children goes by this filter.
        ChildFilter = t.Filter;
        t.Folder->PopulateTreeNode(tree, node, true);
        node->Collapse();
    }
    tree.EndUpdate();
}

// ---- FAT table and chains ----

uint32_t TFATdrive::GetFAT(uint32_t N, uint32_t CopyIndex) {
    // 0 is the value of a free entry, and it also answers a number out of range or an unreadable
    // sector. A caller cannot tell these cases apart.
    if (!IsValidCluster(N)) {
        DebugLogF(3, "TFATdrive.GetFAT: error, wrong parameter: N %d (valid range is 2-%d)", N,
                  uint64_t{CountOfClusters} + 1);
        return 0;
    }
    const uint32_t bps = BytesPerSector();
    if (bps == 0 || bps > MaxFATSectorSize) return 0;
    const uint64_t ofs = FATEntryOffset(FATtype, N);
    // Example for FAT32 with 512-byte sectors: entry 200 starts at byte 800 of the table, which is
    // byte 288 of its second sector. Further copies follow at distances of FATsz sectors.
    const uint64_t sector = uint64_t{Boot.BPB_RsvdSecCnt()} + uint64_t{CopyIndex} * FATsz + ofs / bps;
    const uint32_t within = static_cast<uint32_t>(ofs % bps);
    // A FAT12 entry takes 12 bits and may cross a sector border: entry 341 starts at byte 511, the
    // last one of a 512-byte sector, so the next sector is needed too.
    const uint32_t count = (FATtype == ftFAT12 && within == bps - 1) ? 2 : 1;
    if (!ReadCached(FFATCache, sector, count)) {
        // Keep the failed sector's number so the entries in it answer 0 without
        // a new read each.
        FFATCache.Sector = sector;
        FFATCache.Count = count;
        return 0;
    }
    return DecodeFATEntryAt(FATtype, std::span<const uint8_t>(FFATCache.Buffer.data(), size_t{count} * bps), within, N);
}

uint32_t TFATdrive::NextCluster(uint32_t N, bool UseFATNow) { return NextClusterInFAT(N, UseFAT, UseFATNow); }

// FATNo counts from 1 and 0 means no table, while GetFAT counts copies from 0. Where the table
// gives no successor the answer is N + 1, which is not checked against the end of the volume.
// Callers therefore test the result.
uint32_t TFATdrive::NextClusterInFAT(uint32_t N, uint8_t FATNo, bool UseFATNow) {
    // A drive that reads without a FAT (the one found was not its volume's)
    // never takes a chain from it, whichever copy a file asks for.
    if (!UseFATNow || UseFAT == 0) return N + 1;
    // An end mark is returned unchanged; falling through would turn it into N + 1.
    if (TFATAnalyser::ClassifyEntry(FATtype, N) == ecEnd) return N;
    if (FATNo != 0) {
        const uint32_t v = GetFAT(N, FATNo - 1u);
        // A free entry names no successor, as in the chain of a deleted file, so the next cluster
        // on the disk is assumed. Other values, end marks included, go back as they are.
        if (TFATAnalyser::ClassifyEntry(FATtype, v) != ecFree) return v;
    }
    return N + 1;
}

// Each type reserves a range of values as end marks, not a single one: from 0xFF8 on FAT12, 0xFFF8
// on FAT16 and 0x0FFFFFF8 on FAT32.
bool TFATdrive::IsEndOfChain(uint32_t N) const {
    switch (FATtype) {
        case ftFAT12: return N >= 4088;
        case ftFAT16: return N >= 65528;
        case ftFAT32: return N >= 0x0FFFFFF8;
        default: return false;
    }
}

uint64_t TFATdrive::ClusterToSector(uint32_t N) const {
    if (N < 2) return NoSector;
    // With the data area at sector 533 and 8 sectors per cluster, cluster 5 starts at 533 + 3 * 8
    // = 557. The upper end of the volume is not checked here.
    return FirstDataSector + uint64_t{N - 2} * Boot.BPB_SecPerClus();
}

// Counts the distinct clusters a read of the chain passes, at most Limit. A looping chain counts
// each of its clusters once.
uint64_t TFATdrive::ChainClusters(uint32_t First, uint8_t FATNo, bool UseFATNow, uint64_t Limit) {
    if (!IsValidCluster(First) || Limit == 0) return 0;
    // Without a FAT the run goes straight on to the last cluster. With 100 clusters the last
    // number is 101, so a start at 90 gives 12.
    if (!UseFATNow || FATNo == 0 || UseFAT == 0) return std::min<uint64_t>(Limit, uint64_t{CountOfClusters} + 2 - First);
    // The cluster after C as a chain read takes it; false where the read
    // would stay on C (end of the chain, a value that is no cluster).
    const auto step = [&](uint32_t C, uint32_t& Next) {
        if (IsEndOfChain(C)) return false;
        Next = NextClusterInFAT(C, FATNo, true);
        return IsValidCluster(Next);
    };
    // Brent's cycle search: no memory per cluster. A chain that ends has no
    // cluster twice; one that loops is found within 4 times its distinct
    // clusters, so a search that got that far without either has more than
    // Limit of them.
    uint32_t tortoise = First, hare = 0;
    if (!step(First, hare)) return 1;
    // steps counts the clusters seen so far, here First and the one after it. lambda is the
    // distance from tortoise to hare.
    uint64_t steps = 2, power = 1, lambda = 1;
    // Limit is compared first because 4 * Limit + 4 could overflow.
    const uint64_t give_up = Limit > (UINT64_MAX - 4) / 4 ? UINT64_MAX : 4 * Limit + 4;
    while (tortoise != hare) {
        if (steps >= give_up) return Limit;
        // The tortoise jumps to the hare each time the distance reaches power, and power doubles.
        // Sooner or later it sits inside the loop with enough room for a full round, and lambda is
        // then the loop's length.
        if (power == lambda) {
            tortoise = hare;
            power *= 2;
            lambda = 0;
        }
        uint32_t next = 0;
        if (!step(hare, next)) return std::min(Limit, steps);
        hare = next;
        ++lambda;
        ++steps;
    }
    // A loop of lambda clusters, entered after mu others.
    tortoise = hare = First;
    // step takes the cluster by value, so the same variable can serve as input and output.
    for (uint64_t i = 0; i < lambda; ++i) step(hare, hare);
    uint64_t mu = 0;
    while (tortoise != hare) {
        step(tortoise, tortoise);
        step(hare, hare);
        ++mu;
    }
    return std::min(Limit, mu + lambda);
}

// The pointer leads into the data cache and not to a copy: the next call may overwrite or move
// what it points to. Null means that the sector could not be read.
const uint8_t* TFATdrive::ReadDataSector(uint64_t Sector) {
    if (!ReadCached(FDataCache, Sector, 1)) return nullptr;
    return FDataCache.Buffer.data();
}

// Reads one sector and moves the caller's position on, so repeated calls deliver a file or folder
// in order. Cluster 0 selects reading by sector number. Buffer must have room for a whole sector.
bool TFATdrive::ReadDataSec(uint32_t& Cluster, uint64_t& Sector, uint8_t* Buffer, uint32_t& SectorIndex) {
    if (uint64_t{Cluster} > uint64_t{CountOfClusters} + 1) {
        DebugLogF(3, "TFATdrive.ReadDataSec:  error, wrong parameter: cluster %d (valid range is 0-%d)", Cluster,
                  uint64_t{CountOfClusters} + 1);
        return false;
    }
    const uint32_t bps = BytesPerSector();
    if (bps == 0 || bps > MaxFATSectorSize) return false;
    uint64_t s;
    if (Cluster != 0) {
        // The chain is followed when the next sector is asked for, not after the last one was
        // read. A caller that stops at the end of a cluster needs no FAT read.
        if (SectorIndex >= Boot.BPB_SecPerClus()) {
            Cluster = NextCluster(Cluster, true);
            SectorIndex = 0;
            if (IsEndOfChain(Cluster) || !IsValidCluster(Cluster)) return false;
        }
        s = ClusterToSector(Cluster);
        if (s == NoSector) return false;
        s += SectorIndex;
    } else {
        // Without a cluster, SectorIndex just tells whether Sector has been delivered. The first
        // call reads Sector itself, each later one moves on first.
        if (SectorIndex != 0) {
            ++Sector;
            SectorIndex = 0;
        }
        s = Sector;
    }
    if (!ReadCached(FDirCache, s, 1)) return false;
    std::memcpy(Buffer, FDirCache.Buffer.data(), bps);
    ++SectorIndex;
    return true;
}

// ---- folder entry readers ----

TDirCursor TFATdrive::StartCursor(uint32_t Cluster, uint64_t Sector) const {
    TDirCursor c;
    c.Cluster = Cluster;
    c.Sector = Sector;
    if (Cluster != 0) {
        // The first cluster counts as visited, so a chain that leads back to it is noticed.
        c.Visited.insert(Cluster);
    } else if (Sector == 0) {
        // With neither a cluster nor a sector there is nothing to read. The limit of 0 ends the
        // folder at once, before sector 0 of the volume is taken for entries.
        c.EndSector = 0;
    } else if (FATtype != ftFAT32 && RootDirSectors > 0 && Sector == FirstRootDirSecNum) {
        // The fixed root area has a known length, and reading on would run into file data.
        c.EndSector = FirstRootDirSecNum + RootDirSectors;
    }
    return c;
}

bool TFATdrive::GetNextRecord(TDirCursor& Cursor, bool UseFATNow, TDirEntry& Entry) {
    if (uint64_t{Cursor.Cluster} > uint64_t{CountOfClusters} + 1) {
        DebugLogF(3, "TFATdrive.GetNextRecord:  error, wrong parameter: cluster %d (valid range is 0-%d)",
                  Cursor.Cluster, uint64_t{CountOfClusters} + 1);
        return false;
    }
    const uint32_t bps = BytesPerSector();
    if (bps < kDirEntrySize || bps > MaxFATSectorSize) return false;
    if (Cursor.Entries >= MaxFolderEntries) {
        // Going one past the limit keeps the message from being logged again on further calls.
        if (Cursor.Entries == MaxFolderEntries) {
            DebugLogF(1, "TFATdrive.GetNextRecord: folder read ends after %d entries", MaxFolderEntries);
            ++Cursor.Entries;
        }
        return false;
    }
    const uint32_t perSector = bps / kDirEntrySize;
    uint64_t s;
    if (Cursor.Cluster != 0) {
        // Index counts entries within the cluster: with 4096 bytes per cluster, 128 entries are
        // read before the next one is looked up.
        if (Cursor.Index >= BytePerClus / kDirEntrySize) {
            const uint32_t next = NextCluster(Cursor.Cluster, UseFATNow);
            if (IsEndOfChain(next) || !IsValidCluster(next)) return false;
            // Without the FAT the next cluster is merely the one behind, which may belong to
            // something else, so its content has to look like directory entries.
            if (!UseFATNow && !Analyser.IsDirectoryCluster(*this, next, 0)) return false;
            if (!Cursor.Visited.insert(next).second) {
                DebugLogF(3, "TFATdrive.GetNextRecord: cluster %d was read before in this folder (looping chain)",
                          next);
                return false;
            }
            Cursor.Cluster = next;
            Cursor.Index = 0;
        }
        s = ClusterToSector(Cursor.Cluster);
        if (s == NoSector) return false;
        // With 512-byte sectors, entry 20 lies in the cluster's second sector (20 * 32 / 512 = 1),
        // as the fifth of the 16 entries there.
        s += uint64_t{Cursor.Index} * kDirEntrySize / bps;
    } else {
        if (Cursor.Index >= perSector) {
            ++Cursor.Sector;
            Cursor.Index = 0;
        }
        if (Cursor.Sector >= Cursor.EndSector) return false;
        s = Cursor.Sector;
    }
    if (!ReadCached(FDirCache, s, 1)) return false;
    const size_t at = size_t{Cursor.Index % perSector} * kDirEntrySize;
    std::copy_n(FDirCache.Buffer.begin() + static_cast<ptrdiff_t>(at), kDirEntrySize, Entry.begin());
    // The position moves only after a good read, so a failed one leaves the cursor on the same
    // entry.
    ++Cursor.Index;
    ++Cursor.Entries;
    return true;
}

bool TFATdrive::ReadLongName(TDirCursor& Cursor, bool UseFATNow, TDirEntry& Entry, std::string& Name) {
    const auto next = [&](TDirEntry& E) { return GetNextRecord(Cursor, UseFATNow, E); };
    // Entry goes in with the first piece of the name. When a name is found, it comes back with the
    // short entry the name belongs to.
    const TLongNameRead read = ReadLongNameRun(Entry, Name, next, "TFATdrive.ReadLongName");
    if (read == TLongNameRead::ReadFailed) Entry.fill(0);  // the folder ends at the entry that could not be read
    return read == TLongNameRead::Found;
}

bool TFATdrive::GetNextEntry(TDirCursor& Cursor, bool UseFATNow, bool IncludeDeleted, std::string& Name,
                             TDirEntry& Entry) {
    bool pending = false;  // Entry already holds the next entry to look at
    for (;;) {
        if (!pending && !GetNextRecord(Cursor, UseFATNow, Entry)) return false;
        pending = false;
        // A first byte of 0 marks the end of the folder; whatever lies behind it is not looked at.
        if (Entry[0] == 0) return false;
        // The piece stored first carries the bit 0x40. The mark of a deleted entry, 0xE5, has this
        // bit set too, so the long names of deleted files are also tried.
        if (Entry[11] == faLongName && LoadLE16(Entry, 26) == 0 && (Entry[0] & 0x40)) {
            std::string longName;
            const bool found = ReadLongName(Cursor, UseFATNow, Entry, longName);
            if (Entry[0] == 0) return false;
            if (Entry[11] == faLongName) {
                pending = true;  // a new run (or a stray piece) follows at once
                continue;
            }
            Name = found ? longName : TFATAnalyser::ShortName(Entry);
        } else {
            Name = TFATAnalyser::ShortName(Entry);
        }
        // Tested after the name has been read, so that the name pieces of a skipped entry are
        // already consumed.
        if (Entry[0] == kDeletedMark && !IncludeDeleted) continue;
        return true;
    }
}

}  // namespace rec
