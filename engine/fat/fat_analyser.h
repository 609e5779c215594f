// The entry and name routines of the FAT reader: short names and labels, the
// deleted-name marker, FAT entry classes and the tests that tell genuine
// directory entries and folder starts from other data. Every FAT drive owns
// one for these routines.
//
// The same class is the FAT analyser of a device scan: shown every sector once
// in ascending order (AnalyseSecStart, AnalyseSec per sector, AnalyseSecStop),
// it recognises FAT start sectors and their copies, directory sectors and
// folders that open with "." and "..", learns the geometry of volumes no boot
// sector describes any more and rebuilds them as drives: during the scan as
// soon as a FAT, a root with its volume label and a cluster size are known,
// and at its end around the data starts of the folders found
// (engine/fat/fat_analyser_scan.cpp, fat_analyser_drives.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/fat/fat_structures.h"

namespace rec {

class TCustomDrive;
class TDevice;
class TFATDirectory;
class TStatusDialog;

// One FAT found by the scan. Sectors are device sectors.
struct TLostFAT {
    uint64_t Start = 0;    // first sector of the FAT
    int64_t End = 0;       // last sector of the first copy; 0 while unknown
    uint32_t Copies = 1;   // copies found, the first included
    uint64_t Size = 0;     // sectors of one copy; 0 while unknown
    uint8_t Type = 0;      // ftFAT12, ftFAT16, ftFAT32
    uint32_t MaxEntry = 0; // highest entry value in a start sector of this FAT or its copies
    uint64_t Clusters = 0; // derived from Size; 0 while unknown
};

// A found folder of the scan with the parent cluster its ".." names.
struct TFoundDir {
    std::unique_ptr<TFATDirectory> Dir;
    uint32_t ParentCluster = 0;
};

class TFATdrive;

// One way of reading found folders at the end of a scan: the FAT nearest
// before them (null: none), and the cluster size and data start that the "."
// entries of at least two of them agree on.
struct TFolderGeometry {
    const TLostFAT* FAT = nullptr;
    uint16_t SecPerClus = 0;
    uint64_t DataStart = 0;
    std::vector<size_t> Folders;  // indexes into SubdirList
};

// Where a FAT drive reads a volume, in device sectors: its FAT (0: it reads
// without one), its cluster 2, the cluster size and its root's sectors. Two
// drives of one reading show the same files.
struct TFATReading {
    uint64_t FAT = 0;
    uint64_t DataStart = 0;
    uint16_t SecPerClus = 0;
    uint64_t RootStart = 0, RootEnd = 0;
    bool SameAs(const TFATReading& O) const {
        return FAT == O.FAT && DataStart == O.DataStart && SecPerClus == O.SecPerClus;
    }
};

class TFATAnalyser {
public:
    static std::string ShortName(const TDirEntry& Entry);
    static std::string LabelText(const TDirEntry& Entry);
    // Every U+00E5 becomes the option DeletedChar.
    static std::string ApplyDeletedChar(const std::string& Name);
    static uint8_t ClassifyEntry(uint8_t FATType, uint32_t Value);
    static bool IsValidEntry(const TDirEntry& Entry, uint32_t MaxCluster);
    static bool IsDirectorySector(std::span<const uint8_t> Buffer, uint64_t MaxFileSize, uint32_t MaxCluster);

    // First sector of Cluster (or the sector Sector when Cluster is 0).
    bool IsDirectoryCluster(TFATdrive& Drive, uint32_t Cluster, uint64_t Sector);
    // "." and ".." open the folder at Cluster (or Sector).
    bool IsSubdirectoryStart(TFATdrive& Drive, uint32_t Cluster, uint64_t Sector, uint32_t& ParentCluster,
                             uint32_t* OwnCluster = nullptr);
    bool IsEmptySubdirectory(TFATdrive& Drive, uint32_t Cluster, uint64_t Sector);
    bool HasOneVolumeLabel(TFATdrive& Drive, uint32_t Cluster, uint64_t Sector);

    TFATAnalyser();
    ~TFATAnalyser();
    TFATAnalyser(const TFATAnalyser&) = delete;
    TFATAnalyser& operator=(const TFATAnalyser&) = delete;

    // ---- the device scan ----
    void AnalyseSecStart(TDevice* ADevice);
    // Sector: the device sector Buffer starts at; Available: the bytes
    // readable from there (at least one sector). At most 512 are looked at.
    void AnalyseSec(TDevice* ADevice, uint64_t Sector, const uint8_t* Buffer, uint32_t Available);
    // After the last sector, also after a cancelled scan: builds the drives
    // of what was found and releases the lists. StatusDialog may be null.
    void AnalyseSecStop(TStatusDialog* StatusDialog);

    void Reset();
    bool addLostFAT(const uint8_t* Buffer, uint64_t Sector, bool IsNew, uint32_t MaxEntry, uint8_t FATType);
    // Sector lies past where the FAT followed, its copy and a root end.
    bool FollowedFATPassed(uint64_t Sector) const;
    bool AnalyseSecAddLostDrive();
    // FAT12/FAT16: the root area's length in sectors that puts the first
    // subfolder the root candidate names where its "." and ".." are; 0 when
    // none tells. Guess is tried first.
    uint64_t RootSectorsBySubfolder(uint64_t FATsEnd, uint64_t Guess) const;
    // The cluster size in sectors that the files in Drive's root, and in
    // the subfolders it names, agree with: a file of S bytes whose chain in
    // the FAT has N clusters takes more than N - 1 and at most N clusters.
    // Current is kept while it agrees as well as any; 0 when no file tells.
    uint16_t SectorsPerClusterByChains(TFATdrive& Drive, uint16_t Current) const;
    void CreateDrivesForDirFound(TStatusDialog* StatusDialog);
    // The end of the scan in its steps. Partner search: the found folders
    // grouped by the FAT before them and by the geometry most of them agree
    // on; each folder belongs to one geometry at most, a folder no other
    // agrees with to none.
    std::vector<TFolderGeometry> FindFolderGeometries() const;
    // Drive building: a drive that reads G's folders, as large as its FAT
    // holds and the volume can reach (VolumeEnd). Where the files of G's
    // folders contradict the FAT's chains, a FAT up to 8 further back that
    // they agree with serves; failing that (the FAT is not the one they were
    // written under), the drive reads without a FAT.
    std::unique_ptr<TFATdrive> BuildFolderDrive(const TFolderGeometry& G) const;
    // The files of Folders whose chains in Drive's FAT fit their sizes, and
    // those whose chains do not; at most 256 files are looked at.
    static std::pair<size_t, size_t> ChainsAgreeing(TFATdrive& Drive, const std::vector<const TFATDirectory*>& Folders);
    // The FATs of Sorted (in ascending order) that can start a volume: a FAT
    // met once, with no copy behind it, that lies where the clusters of a
    // FAT before it (one that has its copy) are stored is a file's bytes that
    // happen to begin as a FAT does, not a volume.
    static std::vector<TLostFAT> VolumeFATs(const std::vector<TLostFAT>& Sorted);
    // The FAT nearest before Sector (the highest start below it); null when
    // none. FATList is in ascending order, as the scan records it.
    const TLostFAT* FindFATBefore(uint64_t Sector) const;

    static TFATReading ReadingOf(const TFATdrive& Drive);
    // The sector a lost volume whose boot sector is gone starts at: before
    // a FAT32's information sector; else, where the sectors up to the FAT
    // hold nothing else, the boundary nearest the FAT among a FAT32's usual
    // 32 reserved sectors, the sector before a FAT12/16 on a MiB or track
    // boundary, and the MiB and track boundaries up to 128 sectors further
    // (the reserved sectors formatters leave for alignment); else the
    // sector before the FAT.
    uint64_t VolumeStart(const TLostFAT& F) const;
    uint64_t FindVolumeStart(const TLostFAT& F) const;
    // The first sector after the volume of FAT F (null: none) whose cluster
    // 2 is DataStart: where the clusters its FAT holds end, or before that
    // where the next volume starts: the next FAT with a copy, or a listed drive
    // in the last FAT sector's reach (a FAT's length tells its clusters only
    // to one FAT sector's entries). The device's end and a listed drive the
    // data start lies in bound it.
    uint64_t VolumeEnd(const TLostFAT* F, uint64_t DataStart, uint16_t SecPerClus) const;
    // The clusters F's length holds, for the type that count gives (a FAT12
    // and a FAT16 start alike), at most what the type can address.
    static uint64_t ClustersHeld(const TLostFAT& F);
    static uint8_t SettledType(const TLostFAT& F);
    // The first clusters of the folders a drive's tree holds, deleted ones
    // included (each read only where its "." entry names it), and every
    // cluster of those folders.
    struct TFolderClusters {
        std::unordered_set<uint32_t> Folders, Clusters;
    };
    TFolderClusters FolderClustersOf(const TFATdrive& Drive) const;
    // A rebuilt block's reserved sectors before its first FAT (its size
    // grows by those added) and its size in sectors.
    static void SetReservedSectors(TFATBootSector& Boot, uint16_t Reserved);
    static void SetTotalSectors(TFATBootSector& Boot, uint64_t Total);

    static void BuildBootSector(const TDevice* Device, TFATBootSector& Boot, uint8_t FATType, uint16_t SecPerClus,
                                uint16_t RootEntCnt, uint32_t RootClus, uint64_t FATsz, uint32_t NumFATs,
                                uint64_t Clusters);
    static uint16_t GuessSectorsPerCluster(uint8_t FATType, const TDevice* Device);
    static bool IsNearSize(uint64_t Value, uint64_t Nominal);
    // The cluster count a FAT of Size sectors holds, by the type's rule.
    static uint64_t ClustersOfFAT(uint8_t FATType, uint64_t Size);
    static uint8_t ClusterSizeFAT16(uint32_t TotalSec);
    static uint8_t ClusterSizeFAT32(uint32_t TotalSec);

    // Buffer routines: each looks only at the Size bytes given.
    static bool FATStartMatches(const uint8_t* Buffer, size_t Size, uint8_t FATType);
    static bool IsFATStart(const uint8_t* Buffer, size_t Size);
    // The type whose first FAT sector Buffer is: entry 0 holds exactly a
    // media byte and entry 1 the end-of-chain value formatters write (the
    // volume's two flag bits aside). A later sector of a FAT starts with
    // chain entries and gives 0. FAT32 is told from FAT16 by the top nibble
    // of entry 0 (0x0FFFFFF8).
    static uint8_t FirstFATSectorType(const uint8_t* Buffer, size_t Size);
    static bool IsFirstFATSectorOf(const uint8_t* Buffer, size_t Size, uint8_t FATType);
    static uint32_t FATEntryInBuffer(const uint8_t* Buffer, size_t Size, uint32_t Index, uint8_t FATType);
    static bool DetectFATType(const uint8_t* Buffer, size_t Size, uint32_t& MaxEntry, uint8_t& FATType,
                              bool& MediaMatch);
    static bool NextEntryInBuffer(const uint8_t* Buffer, size_t Size, TDirEntry& Entry, uint32_t& Index);
    static bool SubdirStartInBuffer(const uint8_t* Buffer, size_t Size, uint32_t& ParentCluster,
                                    uint32_t& OwnCluster);
    static bool HasVolumeLabel(const uint8_t* Buffer, size_t Size);
    static bool ReadLongNameInBuffer(const uint8_t* Buffer, size_t Size, std::string& Name, TDirEntry& Entry,
                                     uint32_t& Index);
    static bool NextNamedEntryInBuffer(const uint8_t* Buffer, size_t Size, bool IncludeDeleted, std::string& Name,
                                       TDirEntry& Entry, uint32_t& Index);
    void AddEntriesOfBuffer(TFATDirectory& Folder, const uint8_t* Buffer, size_t Size, uint32_t& Index,
                            bool IncludeDeleted, bool DeletedOnly);

    TDevice* Device = nullptr;
    std::vector<uint8_t> FirstFATSector;
    uint8_t FATActive = 0;
    uint8_t RootSeen = 0;
    uint8_t RootConfirmed = 0;
    uint16_t SecPerClus = 0;
    uint64_t DataStart = 0;
    uint8_t DirSecRun = 0;
    uint64_t RootSector = 0;
    uint32_t RootClus = 0;
    uint16_t RootEntCnt = 0;
    uint8_t RootRun = 0;
    std::vector<TFoundDir> SubdirList;
    std::vector<TFoundDir> SectorDirList;
    uint16_t EntryIndex = 0;
    TFATDirectory* CurrentDir = nullptr;
    uint64_t LastDirSector = 0;
    std::vector<TLostFAT> FATList;
    // FATs recorded at most in one scan (crafted data can start one in
    // every sector); the scan logs once when it stops recording them.
    static constexpr size_t kMaxLostFATs = 65536;
    bool FATsCapped = false;
    uint32_t DrivesAdded = 0;
    uint64_t DirCount = 0;
    uint64_t FileCount = 0;
    // Found folders and their entries are kept up to this many items in
    // all, so that a device full of directory-like sectors stays within
    // memory; the scan logs once when it stops keeping them.
    uint64_t MaxFoundEntries = 2000000;
    uint64_t FoundEntries = 0;
    bool FoundCapped = false;

    // Takes each drive the analyser builds; without it the drives stay in
    // AddedDrives. DriveCount gives the drive list's count for the names
    // (AddedDrives' count without it).
    std::function<void(std::unique_ptr<TCustomDrive>)> OnAddDrive;
    std::function<int()> DriveCount;
    std::vector<std::unique_ptr<TCustomDrive>> AddedDrives;
    // The drives listed before and during the scan (boot sectors found, the
    // partition tables' drives); the end of the scan offers no drive that
    // reads as one of them does.
    std::function<std::vector<const TCustomDrive*>()> ListedDrives;
    // Drives with a rebuilt boot sector made during the scan: they are
    // offered at its end, once the folders found have confirmed them; at
    // most kMaxScanDrives (logged once).
    std::vector<std::unique_ptr<TFATdrive>> ScanDrives;
    static constexpr size_t kMaxScanDrives = 4096;

private:
    void AddDrive(std::unique_ptr<TCustomDrive> Drive);
    int ListCount() const;
    // The listed drives of the device, by partition offset, and the FATs
    // with a copy, taken once at the end of the scan.
    void TakeListed();
    std::vector<const TCustomDrive*> Listed;
    std::vector<size_t> CopiedFATs;  // the FATs with a copy, by index into FATList
    mutable std::unordered_map<uint64_t, uint64_t> VolumeStarts;  // by FAT start
    // The end of the scan's choice among the drives it made: a drive made
    // during the scan that reads as a listed drive does, or that the found
    // folders contradict on its own FAT, goes; the found folders that a
    // drive of their reading reaches from its root leave their geometry.
    void KeepScanDrives(std::vector<std::unique_ptr<TFATdrive>>& Built, std::vector<TFolderGeometry>& Geometries);
    // The drives made during the scan that stay go to the list, named.
    void AddScanDrives();
};

// The 11 name bytes of a short entry as UTF-8 (Windows-1252; 0xE5 is U+00E5).
std::string ShortNameBytesToUtf8(std::string_view Bytes);

}  // namespace rec
