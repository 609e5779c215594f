// Whole disks by their drive number: 0 and 1 are the floppy drives
// (/dev/fd0, /dev/fd1), 128 + n is the n-th whole disk the system lists
// (Linux names in name order). Disks are always opened read-only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rec {

// Raw form of a disk geometry: cylinders u64, media type u32, tracks per
// cylinder u32, sectors per track u32, bytes per sector u32.
using TRawDiskGeometry = std::array<uint8_t, 24>;

// Media types of the raw geometry.
enum : uint32_t { MediaUnknown = 0, MediaFloppy1Pt44 = 2, MediaRemovable = 11, MediaFixed = 12 };

struct TDiskGeometryRecord {
    uint8_t DiskType = 0;   // 0 unknown, 1 floppy, 2 removable, 3 fixed, 4 CD-ROM
    uint8_t Flags = 0;      // bit 0: removable media
    uint32_t TracksPerCylinder = 0;
    uint32_t Cylinders = 0;
    uint32_t SectorsPerTrack = 0;
    uint32_t BytesPerSector = 0;
    uint64_t TotalSectors = 0;
    TRawDiskGeometry RawGeometry{};
};

// Geometry words for a disk of TotalSectors: the driver's heads and sectors
// per track when it gave non-zero ones, else 255 x 63; cylinders are what fits.
// TotalSectors stays the exact count.
void ComputeGeometry(uint64_t TotalSectors, uint32_t Heads, uint32_t SectorsPerTrack, TDiskGeometryRecord& Rec);
TRawDiskGeometry EncodeRawGeometry(uint64_t Cylinders, uint32_t MediaType, uint32_t Tracks, uint32_t Sectors,
                                   uint32_t BytesPerSector);
uint32_t RawGeometryMediaType(const TRawDiskGeometry& Raw);

class TPDiskIO {
public:
    // SysBlockDir and DevDir are the system's unless a test gives its own trees.
    explicit TPDiskIO(std::string SysBlockDir = "/sys/block", std::string DevDir = "/dev");
    ~TPDiskIO();
    TPDiskIO(const TPDiskIO&) = delete;
    TPDiskIO& operator=(const TPDiskIO&) = delete;

    // Closes the open disk and forgets the disk list (it is read again on next use).
    void CloseHandles();
    bool GetGeometry(uint32_t Drive, TDiskGeometryRecord& Rec);
    bool ReadSectors(uint32_t Drive, uint32_t Count, void* Buffer, uint64_t LBA);

    // Device path of a drive number; empty when there is no such disk.
    std::string DiskPath(uint32_t Drive);
    // Why the last GetGeometry or open failed (empty after a success).
    const std::string& LastError() const { return FLastError; }
    // The last failure was a lack of rights.
    bool LastErrorIsRights() const { return FLastErrorRights; }

    // The options that only mattered for old systems' BIOS services; kept for the main window.
    uint8_t UseINT13 = 1;
    uint8_t UseINT13Ext = 1;

private:
    bool Open(uint32_t Drive);
    void SetError(const std::string& Path, int Err);

    std::string FSysBlockDir;
    std::string FDevDir;
    std::vector<std::string> FDisks;
    bool FDisksRead = false;
    int DiskHandle = -1;
    uint32_t OpenDrive = 0;
    TDiskGeometryRecord Geometry;
    std::string FLastError;
    bool FLastErrorRights = false;
};

// The program's one reader of whole disks (created at start; tests make their own).
extern TPDiskIO* PDiskIO;

}  // namespace rec
