// The NTFS drive: mount and geometry, MFT records, attribute access (resident,
// non-resident, sparse, compressed, through attribute lists), cluster reads
// with the bad-cluster list, the volume bitmap, the top folders and the search
// for deleted items.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/devices/device.h"
#include "engine/model/custom_drive.h"
#include "engine/ntfs/ntfs_structures.h"

namespace rec {

class TStatusDialog;
class TNTFSDirectory;

// Decompression of compressed units; on by default, a test may switch it off
// to see the stored form saved.
extern bool DecompressionBound;
bool DecompressionAvailable();
bool DecompressBuffer(TBytes Source, TMutableBytes Destination);

inline constexpr int MaxAttributeDepth = 40;
inline constexpr uint32_t CompressionUnitClusters = 16;
// Largest attribute list read into memory.
inline constexpr uint64_t MaxAttrListBytes = 4ull * 1024 * 1024;
// Most MFT data read at once for record reads.
inline constexpr uint64_t MftWindowBytes = 1024 * 1024;

using TRecordBuffer = std::vector<uint8_t>;

// A run of an attribute resolved over all its extents: Clusters clusters from
// Vcn on, at Lcn (SparseLcn: none on disk). Resolved runs are in VCN order and
// follow each other without a gap from the first.
struct TResolvedRun {
    uint64_t Vcn = 0, Clusters = 0;
    int64_t Lcn = 0;
};
using TResolvedRuns = std::vector<TResolvedRun>;
// The run that holds Vcn, as FindRun gives it; false when none does.
bool FindResolvedRun(const TResolvedRuns& Runs, uint64_t Vcn, TRunHit& Hit);

class TNTFSdrive : public TCustomDrive {
public:
    TNTFSdrive();
    ~TNTFSdrive() override;

    std::string GetFileSystemName() override { return "NTFS"; }
    std::string GetFileListHeader() override;
    bool ReadSec(uint32_t Count, void* Buffer, bool ShowDialog, uint64_t LBA) override;
    // ReadSec into a buffer of BufSize bytes: refused with a log line when
    // Count sectors of the device's own size would not fit.
    bool ReadSecInto(uint64_t Count, uint8_t* Buffer, uint64_t BufSize, bool ShowDialog, uint64_t LBA);
    // The sector size the drive reads in: the device's.
    uint32_t DeviceSectorSize() const { return Device ? Device->BytesPerSec : 0; }
    bool MountDrive(bool Silent, bool Strict) override;
    // Searches the clusters no live file occupies for lost records and files
    // (engine/ntfs/ntfs_lost_search.cpp).
    bool FindLostData() override;
    void AddDriveToTreeLeft() override;
    void AddTreeHeaderSections(TTreeView& Tree) override;
    void Assign(TCustomDrive* Other) override;
    void CreateRootItems() override;
    // The drive record, then the 512-byte boot sector.
    bool LoadFromStream(TStream& Stream) override;
    bool SaveToStream(TStream& Stream) override;
    std::unique_ptr<TCustomItem> NewSessionItem(uint32_t Code) override;

    bool CalcDriveInfo(bool Silent);
    bool LoadMFT(bool Silent);
    void ReadBitmap();
    void ReadBadClus();

    // ---- Attribute access (counts in clusters unless said otherwise)
    TNtfsAttr FindAttribute(TBytes Record, uint32_t Type, int Depth, uint64_t Vcn, TRecordBuffer& Ext, int Index,
                            std::u16string_view Name);
    bool EnsureExtent(TBytes Record, TNtfsAttr& Attr, int Depth, TRecordBuffer& Ext, uint64_t Vcn);
    bool ReadLCN(uint64_t Count, uint8_t* Buffer, int Depth, uint64_t BufSize, uint64_t Lcn);
    bool ReadExternalAttribute(TBytes Record, TNtfsAttr Attr, int Depth, bool Decompress, TRecordBuffer& Ext,
                               uint64_t BufSize, uint8_t* Buffer, uint64_t Count, uint64_t Vcn);
    bool ReadExternalAttributeCompressed(TBytes Record, TNtfsAttr Attr, int Depth, TRecordBuffer& Ext,
                                         uint64_t BufSize, uint8_t* Buffer, uint64_t Count, uint64_t Vcn);
    bool ReadAttribute(TBytes Record, const TNtfsAttr& Attr, int Depth, uint64_t BufSize, uint8_t* Buffer);
    uint64_t BlockReadAttribute(TBytes Record, TNtfsAttr Attr, bool Decompress, bool UseAllocated, uint64_t Count,
                                uint64_t Offset, uint64_t BufSize, uint8_t* Buffer);
    bool ReadAttributeByType(TBytes Record, uint32_t Type, int Depth, uint64_t BufSize, uint8_t* Buffer,
                             uint64_t Count, uint64_t Vcn, int Index, std::u16string_view Name);
    // One record of BytesPerFileRecord bytes into Buffer (which holds that many).
    bool ReadFileRecord(uint64_t Number, uint8_t* Buffer, int Depth);
    bool ReadRecordAt(uint64_t Sector, uint8_t* Buffer);
    bool ClusterInUse(uint64_t Lcn) const;
    TRecordBuffer NewRecordBuffer() const { return TRecordBuffer(BytesPerFileRecord, 0); }

    // ---- Items (folder tree)
    void FindDeleted(TStatusDialog* Status);
    uint32_t CalcCondition(const TNtfsAttr& Data);

    TNtfsBootSector Boot() const { return ParseBootSector(BootSector); }

    uint8_t SkipBadClus = 0;
    uint32_t BytesPerFileRecord = 0;
    uint16_t SecPerFileRecord = 0;
    uint16_t ClusPerFileRecord = 0;
    uint32_t BytesPerIndexBlock = 0;
    uint16_t SecPerIndexBlock = 0;
    uint16_t ClusPerIndexBlock = 0;
    uint32_t BytesPerCluster = 0;
    uint64_t CountOfClusters = 0;
    uint64_t EndSector = 0;
    std::array<uint8_t, BootSectorSize> BootSector{};
    TRecordBuffer MFTRecord0;
    std::vector<uint8_t> ClusterBuffer;
    TRecordBuffer RecordBuffer;
    std::vector<uint8_t> Bitmap;  // empty: no bitmap
    TNtfsAttr BadClusAttr;
    TRecordBuffer BadClusRecord, ExtRecordBuffer;

    // The runs of the MFT's data over all its extents (resolved once for the
    // MFT record 0 the drive holds), and of the bad-cluster stream (resolved by
    // ReadBadClus). Record and cluster reads look clusters up here and never
    // go through an attribute lookup themselves.
    const TResolvedRuns& MftRuns();
    const TResolvedRuns& BadClusRuns() const { return FBadRuns; }

private:
    // The runs of the Type/Name attribute of the base record Base, from its own
    // extents and those its attribute list names, in VCN order up to the first
    // gap. Each list entry costs at most one record read.
    void ResolveRuns(TBytes Base, uint32_t Type, std::u16string_view Name, TResolvedRuns& Runs);
    struct TMftRuns {
        const TDevice* Device = nullptr;
        TRecordBuffer Key;  // the MFT record 0 they were resolved from
        TResolvedRuns Runs;
    } FMftRuns;
    TResolvedRuns FBadRuns;
    // The data of an attribute list: a resident one is its value; a
    // non-resident one is read once and kept (a few lists, by the bytes of
    // their attribute, which name where the data lies), so that the record
    // reads nested below one lookup do not read it again. Empty when it does
    // not read.
    TBytes AttributeListData(TBytes Record, const TNtfsAttr& List, int Depth);
    struct TKeptAttrList {
        std::vector<uint8_t> Key, Data;
        uint64_t Used = 0;
    };
    std::array<TKeptAttrList, 4> FKeptLists;
    uint64_t FListClock = 0;
    // Whole clusters of the MFT's data from the last run read: records read in
    // order are read a run at a time (up to MftWindowBytes), not one read each.
    bool ReadMftClusters(uint64_t Vcn, uint64_t Clusters, uint8_t* Buffer, int Depth);
    // Clusters Vcn.. of the MFT's data in the window, or null.
    const uint8_t* MftWindowAt(uint64_t Vcn, uint64_t Clusters) const;
    struct TMftWindow {
        const TDevice* Device = nullptr;
        uint64_t FirstVcn = 0, Clusters = 0;
        std::vector<uint8_t> Data;
    } FMftWindow;

    TCustomDirectory* CreateNewParent(const TFileNameValue& Name, uint64_t Number, int Depth, void* Table);
    bool Ask(bool Silent, const std::string& Question);
};

}  // namespace rec
