// The NTFS analyser of a full device scan: shown every sector in ascending
// order, it keeps the MFT records it meets (grouped by parent number), learns
// the volume geometry from record and index spacing in windows of 131072
// sectors, and notes where $MFT, $MFTMirr and the root folder appear in their
// MFT order. At the end each volume's start follows from its $MFT's place, a
// boot sector is rebuilt for it, and two drives are made: ".1)" reads the
// volume from the rebuilt boot sector, ".2)" holds every record the scan found.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_structures.h"
#include "foundation/hash_tables64.h"

namespace rec {

class TCustomDrive;
class TDevice;
class TNTFSDirectory;
class TStatusDialog;

// Sectors per geometry window.
inline constexpr uint64_t NtfsWindowSectors = 131072;
// The bytes the analyser needs from each sector on.
inline constexpr uint32_t NtfsAnalyserRecordSize = 1024;
// System-file lists kept per scan (each gives two drives); crafted data that
// repeats the sequence gives no more, with a log line.
inline constexpr size_t NtfsMaxSysFileLists = 2048;

struct TNtfsSysFileInfo {
    uint64_t MFTsec = 0;
    uint64_t MFTclus = 0;
    uint32_t MFTclusCount = 0;
    uint64_t MFTmirrSec = 0;
    uint64_t MFTmirrClus = 0;
    uint32_t MFTmirrClusCount = 0;
    uint64_t MFTrootsec = 0;
    uint8_t isMirror = 0;
};

struct TNtfsDriveInfo {
    uint32_t secperclus = 0;
    uint32_t SecPerFileRecord = 0;
    uint32_t SecPerIndexBlock = 0;
    uint64_t physsec = 0;  // where the geometry was last seen
    uint64_t count = 0;    // windows with this geometry
};

// Writes the fields of a rebuilt boot sector into a zeroed 512-byte sector.
void RebuildBootSector(TMutableBytes Boot, uint64_t TotalSectors, uint32_t SecPerIndexBlock,
                       uint32_t SecPerFileRecord, uint64_t MirrLcn, uint64_t MftLcn, uint32_t SecPerClus);

class TNTFSanalyser {
public:
    TNTFSanalyser();
    ~TNTFSanalyser();
    TNTFSanalyser(const TNTFSanalyser&) = delete;
    TNTFSanalyser& operator=(const TNTFSanalyser&) = delete;

    void AnalyseSecStart(TDevice* ADevice, uint32_t& RecordSize);
    void AnalyseSec(TDevice* ADevice, uint64_t Sector, const uint8_t* Buffer, uint32_t Available);
    void AnalyseSecStop(TStatusDialog* Status);
    static bool IsNTFSBootSector(TBytes Sector) { return rec::IsNTFSBootSector(Sector); }

    bool AddSysFileInfo();
    // A sequence that ended after the four records of the MFT's mirror; kept
    // aside, and rebuilt from only when records were found and no sequence of
    // the MFT itself names the same MFT.
    bool AddMirrorFileInfo();
    void AddDriveInfo(uint64_t PhysSec);
    const TNtfsDriveInfo* BestDriveInfo() const;
    const TNtfsDriveInfo* DriveInfoFor(uint64_t Sector) const;

    // Where the drives go: the drive list's count, whether it lists a drive
    // of the same place already, and the drive handed over. Without them the
    // drives are kept in FoundDrives.
    std::function<int()> DriveCount;
    std::function<bool(const TCustomDrive&)> DriveListed;
    std::function<void(std::unique_ptr<TCustomDrive>)> OnAddDrive;
    std::vector<std::unique_ptr<TCustomDrive>> FoundDrives;

    TDevice* Device = nullptr;
    std::vector<TNtfsSysFileInfo> SysFiles;
    std::vector<TNtfsSysFileInfo> MirrorFiles;
    std::vector<TNtfsDriveInfo> DriveInfos;
    uint32_t DrivesAdded = 0;  // system-file lists added
    uint64_t DirCount = 0;
    uint64_t FileCount = 0;

private:
    void Reset();
    void ResetWindow();
    void ResetSequence();
    void SequenceStep(const TFileNameValue& Name, TBytes Record, uint64_t Sector);
    void KeepItem(const TFileNameValue& Name, TBytes Record, uint64_t Sector);
    void AddDrive(std::unique_ptr<TCustomDrive> Drive);
    int ListCount() const;
    bool KeepSequence(std::vector<TNtfsSysFileInfo>& List, const char* What, bool& CapLogged);
    // Where the volume of a sequence starts; False when it lies outside the device
    // or no geometry was learnt.
    bool VolumeStart(const TNtfsSysFileInfo& Sf, uint64_t& Start) const;
    std::vector<TNtfsSysFileInfo> VolumesToBuild() const;
    void BuildDrives(const std::vector<TNtfsSysFileInfo>& Volumes, std::vector<TNTFSdrive*>& NewDrives);
    void AssignItems(const std::vector<TNTFSdrive*>& NewDrives, TStatusDialog* Status);
    void FreeItems();

    std::unique_ptr<TNTFSdrive> FScanDrive;
    std::vector<uint8_t> FRecord;
    std::vector<uint8_t> FIndexCopy;
    // The scan folders by parent number, in the order made.
    THashTable64 FFolderTable;
    std::vector<std::unique_ptr<TNTFSDirectory>> FFolders;
    std::vector<std::unique_ptr<TNTFSdrive>> FNewDrives;

    uint64_t FWindow = 0;
    uint64_t FLastFileSec = 0, FLastIndxSec = 0;
    bool FHaveFile = false, FHaveIndx = false;
    uint64_t FMinFileDist = 0, FMinIndxDist = 0;
    uint32_t FIndexBlockSize = 0;
    uint32_t FObservedSpc = 0;
    uint64_t FRecordsSeen = 0;
    uint64_t FLastSector = 0;
    bool FSysCapLogged = false, FMirrorCapLogged = false;

    size_t FSeq = 0;
    TNtfsSysFileInfo FCur;
    bool FHaveMft = false, FHaveMirr = false, FHaveRoot = false;
};

}  // namespace rec
