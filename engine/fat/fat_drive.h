// The drive of FAT12, FAT16 and FAT32 volumes: the boot sector's parameter
// block, the geometry derived from it, the FAT table and cluster chains, the
// folder entry readers, and the five top folders.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/fat/fat_analyser.h"
#include "engine/fat/fat_structures.h"
#include "engine/model/custom_drive.h"

namespace rec {

// One sector (or two, for the FAT) last read by one of the drive's walks.
struct TSectorCache {
    static constexpr uint64_t None = ~uint64_t{0};
    std::vector<uint8_t> Buffer;
    uint64_t Sector = None;
    uint32_t Count = 0;
};

// Where a walk along a folder's entries stands.
struct TDirCursor {
    uint32_t Cluster = 0;   // 0: the walk goes sector by sector
    uint64_t Sector = 0;    // drive-relative, used when Cluster is 0
    uint32_t Index = 0;     // entries taken within the cluster or sector
    uint64_t EndSector = TSectorCache::None;  // first sector after a fixed root area
    uint32_t Entries = 0;   // entries read so far
    std::unordered_set<uint32_t> Visited;  // clusters walked, to end a looping chain
};

// The most entries a folder walk reads.
inline constexpr uint32_t MaxFolderEntries = 65536;
// The longest sector this reader handles.
inline constexpr uint32_t MaxFATSectorSize = 4096;

class TFATdrive : public TCustomDrive {
public:
    TFATdrive();
    ~TFATdrive() override;

    std::string GetFileSystemName() override;
    std::string GetFileListHeader() override;
    bool ReadSec(uint32_t Count, void* Buffer, bool ShowDialog, uint64_t LBA) override;
    bool MountDrive(bool Silent, bool TestRoot) override;
    void AddDriveToTreeLeft() override;
    void AddTreeHeaderSections(TTreeView& Tree) override;
    void CreateRootItems() override;
    // The search for lost folders and files (engine/fat/fat_lost_search.cpp).
    bool FindLostData() override;
    // The drive record, then the 90 bytes of the boot sector and BootSecIsCopy.
    bool LoadFromStream(TStream& Stream) override;
    bool SaveToStream(TStream& Stream) override;
    std::unique_ptr<TCustomItem> NewSessionItem(uint32_t Code) override;

    bool CalcDriveInfo(bool Silent);
    // The root folder lists an entry, or its entries read cleanly up to the
    // end-of-folder mark (the empty root of a freshly formatted volume).
    bool TestRootDirectory();

    // FAT table and chains. CopyIndex is 0-based; FATNo counts from 1, 0 = none.
    uint32_t GetFAT(uint32_t N, uint32_t CopyIndex);
    uint32_t NextCluster(uint32_t N, bool UseFATNow);
    uint32_t NextClusterInFAT(uint32_t N, uint8_t FATNo, bool UseFATNow);
    bool IsEndOfChain(uint32_t N) const;
    bool IsValidCluster(uint32_t N) const { return N >= 2 && uint64_t{N} <= uint64_t{CountOfClusters} + 1; }
    // The drive-relative first sector of cluster N; NoSector for 0 and 1, which
    // are no clusters.
    uint64_t ClusterToSector(uint32_t N) const;
    static constexpr uint64_t NoSector = TSectorCache::None;
    // How many clusters a chain read from First goes through before it would
    // leave the volume, pass the end of its chain or come back to a cluster it
    // read already: at most Limit. Deleted files (UseFATNow off) and FATNo 0
    // take consecutive clusters.
    uint64_t ChainClusters(uint32_t First, uint8_t FATNo, bool UseFATNow, uint64_t Limit);
    bool ReadDataSec(uint32_t& Cluster, uint64_t& Sector, uint8_t* Buffer, uint32_t& SectorIndex);
    // A data sector through the data sector cache; null when the read failed.
    const uint8_t* ReadDataSector(uint64_t Sector);

    // Folder entry readers. Cluster 0 with sector 0 locates no folder (the
    // boot sector lies there): such a cursor reads nothing.
    TDirCursor StartCursor(uint32_t Cluster, uint64_t Sector) const;
    bool GetNextRecord(TDirCursor& Cursor, bool UseFATNow, TDirEntry& Entry);
    bool GetNextEntry(TDirCursor& Cursor, bool UseFATNow, bool IncludeDeleted, std::string& Name,
                      TDirEntry& Entry);
    bool ReadLongName(TDirCursor& Cursor, bool UseFATNow, TDirEntry& Entry, std::string& Name);

    uint16_t BytesPerSector() const { return Boot.BPB_BytesPSec(); }

    uint8_t UseFAT = 0;
    uint8_t SkipBadClus = 0;
    TFATBootSector Boot;  // the first 90 bytes of the boot sector
    uint8_t BootSecIsCopy = 0;
    uint8_t FATtype = 0;
    uint16_t BytePerClus = 0;
    uint32_t RootClus = 0;
    uint32_t RootDirSectors = 0;
    uint64_t FirstRootDirSecNum = 0;
    uint64_t FATsz = 0;
    uint64_t FATsectors = 0;
    uint64_t FirstDataSector = 0;
    uint64_t TotDataSec = 0;
    uint32_t CountOfClusters = 0;
    TFATAnalyser Analyser;

private:
    bool ReadCached(TSectorCache& Cache, uint64_t Sector, uint32_t Count);
    void ResetCaches();

    TSectorCache FFATCache, FDirCache, FDataCache;
};

}  // namespace rec
