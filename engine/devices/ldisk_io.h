// Volumes ("drive letters" 1..26, 1 = A:): the partitions and whole-disk file
// systems the system lists, in a stable order. Optical drives are read through
// MMC commands; everything else with positional reads of the volume's device.
// Volumes are always opened read-only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/devices/ioctl_scsi.h"
#include "engine/devices/pdisk_io.h"
#include "platform/os/block_device_list.h"

namespace rec {

// Drive types of the system's drive-letter list.
enum : uint32_t { DRIVE_UNKNOWN = 0, DRIVE_REMOVABLE = 2, DRIVE_FIXED = 3, DRIVE_REMOTE = 4, DRIVE_CDROM = 5,
                  DRIVE_RAMDISK = 6 };

// Raw partition information: starting offset u64, length u64 (bytes), hidden
// sectors u32, partition number u32, type, boot, recognised, rewrite bytes.
using TRawPartitionInfo = std::array<uint8_t, 32>;

struct TDriveInfoRecord {
    uint16_t DriveType = 0;        // 0 unknown, 1 floppy, 2 removable, 3 fixed, 4 CD/DVD
    uint16_t Flags = 0;            // bit 0: removable media
    uint32_t TracksPerCylinder = 0;
    uint32_t Cylinders = 0;
    uint32_t SectorsPerTrack = 0;
    uint32_t BytesPerSector = 512;
    uint64_t TotalSectors = 0;     // 64-bit: volumes of 2 TiB and more keep their size
    TRawDiskGeometry RawGeometry{};
    TRawPartitionInfo PartitionInfo{};
    bool PartitionInfoValid = false;  // the volume's position on its disk is known
    uint32_t SystemDriveType = DRIVE_UNKNOWN;  // DRIVE_REMOVABLE, DRIVE_FIXED, DRIVE_CDROM, ...
};

TRawPartitionInfo EncodePartitionInfo(uint64_t StartBytes, uint64_t LengthBytes, uint32_t HiddenSectors,
                                      uint32_t Number);

using TScsiTransportFactory =
    std::function<std::unique_ptr<os::IScsiTransport>(const std::string& Path, std::string& ErrorText)>;

class TLDiskIO {
public:
    // The roots and the transport factory are the system's unless a test gives its own.
    explicit TLDiskIO(std::string SysBlockDir = os::DefaultSysBlockDir, std::string DevDir = os::DefaultDevDir,
                      std::string MountInfoPath = os::DefaultMountInfo, TScsiTransportFactory Transports = {});
    ~TLDiskIO();
    TLDiskIO(const TLDiskIO&) = delete;
    TLDiskIO& operator=(const TLDiskIO&) = delete;

    // Closes the open volume and forgets the volume list (read again on next use).
    void CloseHandles();
    bool GetDriveInfo(uint32_t Drive, TDriveInfoRecord& Rec);
    // Refuses the read when the volume's sector size is not BytesPerSector (the
    // size the caller's buffer was made for); optical data sectors are 2048 bytes.
    bool ReadSectors(uint32_t Drive, uint32_t Count, void* Buffer, uint64_t LBA, uint32_t BytesPerSector);
    bool ReadAudioSectors(uint32_t Drive, uint64_t LBA, void* Buffer, uint32_t Count);
    bool ReadTOC(uint32_t Drive, std::span<uint8_t, 804> TOC, std::span<uint8_t, 1104> FullTOC);

    // The volume behind a drive index; null when there is none.
    const os::TVolumeEntry* Volume(uint32_t Drive);
    // Its root: the mount point, empty when it is not mounted.
    std::string MountPoint(uint32_t Drive);
    // The mount point of the volume's root folder as the system's tables say
    // now (the volume list itself is kept): empty when the volume is not
    // mounted any more, only a folder inside it is mounted, or its name now
    // stands for a volume of another place or size.
    std::string CurrentMountPoint(uint32_t Drive);
    // Why the last GetDriveInfo or open failed (empty after a success), and whether for lack of rights.
    const std::string& LastError() const { return FLastError; }
    bool LastErrorIsRights() const { return FLastErrorRights; }

    uint8_t UseINT25 = 1;  // kept for the main window; only old systems' services used it
    TIoctlScsi Scsi;

private:
    bool Open(uint32_t Drive);
    std::unique_ptr<os::IScsiTransport> OpenTransport(const std::string& Path);

    std::string FSysBlockDir, FDevDir, FMountInfoPath;
    TScsiTransportFactory FTransports;
    std::vector<os::TVolumeEntry> FVolumes;
    bool FVolumesRead = false;
    int VolumeHandle = -1;
    std::unique_ptr<os::IScsiTransport> FTransport;
    uint32_t OpenDrive = 0;
    bool FOpen = false;
    TDriveInfoRecord DriveInfo;
    std::unique_ptr<uint8_t, void (*)(void*)> Buffer;
    std::string FLastError;
    bool FLastErrorRights = false;
    void SetError(const std::string& Path, int Err);
};

inline constexpr uint32_t VolumeBufferSize = 2097152;

// The program's one volume reader (created at start; tests make their own).
extern TLDiskIO* LDiskIO;

}  // namespace rec
