// Every drive of the run: the drives detected on the devices (volumes and the
// partitions of MBR and extended partition tables), the drives found by device
// scans and the drives of a loaded session. The list owns its drives.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/model/custom_drive.h"

namespace rec {

class TDevice;
class TDeviceList;
class TStream;

class TDriveList {
public:
    TDriveList() = default;
    virtual ~TDriveList() = default;
    TDriveList(const TDriveList&) = delete;
    TDriveList& operator=(const TDriveList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TCustomDrive* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
    void Clear();
    // Appends; a drive on an image file without a partition table clears that
    // device's NoDriveDetected.
    TCustomDrive* Add(std::unique_ptr<TCustomDrive> Drive);

    // Some drive was found or rebuilt by a device scan (flags 0x01, 0x02, 0x04).
    bool HasLostDrives() const;
    void ClearLostDrives();
    bool HasDriveOnDevice(const TDevice* Device) const;
    // Some drive of this list on Device, not rebuilt, starts at PartOfs.
    bool ExistsDriveAt(const TDevice* Device, uint64_t PartOfs) const;
    // Some listed drive has the same device, PartOfs and PartSectors (a
    // lookup, not a walk of the list: a scan asks it for every drive it makes).
    bool DriveExists(const TCustomDrive& Drive) const;
    // A drive a device scan found at a boot sector: mounted and added unless it
    // fails or is listed already (then False, and the caller keeps the drive).
    bool AddDriveFromBootSec(TDevice* Device, std::unique_ptr<TCustomDrive>& Drive, uint64_t PosBootSec,
                             uint64_t PartOfs, uint64_t PartSectors);

    // The drives of one device: its partition tables, or its one volume.
    void DetectDrives(TDevice* Device);
    // Walks the device's partition tables from LBA 0.
    void DetectPartitions(TDevice* Device);
    void dump() const;

    // The session file. Save answers False when a write failed or the user
    // cancelled; Load replaces the list's drives, puts image devices into
    // Devices (the main window's list when none is given) and matches the
    // other devices against it.
    virtual bool SaveToStream(TStream& Stream, bool ShowProgress);
    virtual bool LoadFromStream(TStream& Stream, bool ShowProgress, TDeviceList* Devices = nullptr);

private:
    bool MountPartition(TDevice* Device, std::unique_ptr<TCustomDrive> Drive, uint64_t Start, uint64_t Sectors);
    bool LoadDrive(TStream& Stream, uint64_t DrivePos, uint64_t RootPos, TDeviceList& Devices, bool& Stop);
    void AttachDevice(TCustomDrive& Drive, TDeviceList& Devices);

    std::vector<std::unique_ptr<TCustomDrive>> FItems;
    // The listed drives by device, PartOfs and PartSectors as they were added.
    using TPlaceKey = std::tuple<const TDevice*, uint64_t, uint64_t>;
    std::multimap<TPlaceKey, const TCustomDrive*> FByPlace;
};

// The file-system name a volume reports, from the type in the system's mount
// table ("vfat" gives "FAT", "ntfs3" "NTFS", "iso9660" "CDFS"); the type in
// capitals for other types, empty for an unmounted volume.
std::string VolumeFileSystemName(std::string_view MountType);

// The partition types of partition tables.
bool IsFATPartitionType(uint8_t Type);
bool IsNTFSPartitionType(uint8_t Type);
bool IsExtendedPartitionType(uint8_t Type);

}  // namespace rec
