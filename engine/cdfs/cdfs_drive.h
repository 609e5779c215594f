// The drive of CD and DVD media: sessions and tracks from the disc's tables
// of contents, the ISO 9660 volumes of its data tracks, its audio tracks as
// WAV files, and the lost-data search over a chosen sector range.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cdfs/cdfs_items.h"
#include "engine/cdfs/cdfs_structures.h"
#include "engine/model/custom_drive.h"

namespace rec {

// The signature scan a lost-data search feeds, sector by sector, in the raw
// analyser's protocol.
class TLostDataScan {
public:
    virtual ~TLostDataScan() = default;
    virtual void AnalyseSecStart(TCustomDrive& Drive, TCustomDirectory& Target) = 0;
    virtual void AnalyseSec(TDevice& Device, uint64_t Sector, const uint8_t* Buffer, uint32_t BufSize) = 0;
    virtual void AnalyseSecStop(bool AddDrive) = 0;
    virtual uint64_t FileCount() const = 0;
};

// Media types.
inline constexpr uint32_t mtUnknown = 0, mtCD = 1, mtDVD = 2;

class TCDFSDrive : public TCustomDrive {
public:
    TCDFSDrive();
    ~TCDFSDrive() override;

    std::string GetFileSystemName() override;
    std::string GetFileListHeader() override;
    bool ReadSec(uint32_t Count, void* Buffer, bool ShowDialog, uint64_t LBA) override;
    // 2352-byte audio sectors; only a volume of this machine reads them.
    bool ReadSecAudio(uint64_t LBA, uint32_t Count, bool ShowDialog, void* Buffer);
    bool MountDrive(bool Silent, bool Strict) override;
    void CreateRootItems() override;
    void AddDriveToTreeLeft() override;
    void AddTreeHeaderSections(TTreeView& Tree) override;
    bool FindLostData() override;
    std::unique_ptr<TCustomItem> NewSessionItem(uint32_t Code) override;

    void AddTOCFullSessionsToRootDir();
    void AddTOCTracksToRootDir();
    void FindISO9660Volumes(TCDFSDirectory& TrackFolder, uint64_t TrackStart, uint64_t TrackEnd);
    // The index of a descriptor in VolumeDescriptors; -1 when it is not one of them.
    int32_t DescriptorIndex(const TVolumeDescriptor* Descriptor) const;
    // The data track folders below the session folders (below Root without sessions).
    std::vector<TCDFSDirectory*> DataTrackFolders() const;
    // The scan FindLostData feeds; null when this build has none.
    virtual std::unique_ptr<TLostDataScan> CreateLostDataScan();

    std::vector<uint8_t> SectorBuffer;
    uint32_t DataTracks = 0;
    uint32_t AudioTracks = 0;
    uint32_t TrackCount = 0;
    uint32_t SessionCount = 0;
    uint32_t MediaType = mtUnknown;
    int32_t TimeZoneHours = 0;
    std::vector<std::unique_ptr<TVolumeDescriptor>> VolumeDescriptors;
    TPlainToc Toc;
    TFullToc FullToc;
};

}  // namespace rec
