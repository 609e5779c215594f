/*
 * Maps drive numbers to device paths, describes a disk in a geometry record and reads sectors
 * through one cached read-only handle. ReadSectors goes through Open, which fills Geometry by
 * GetGeometry before it opens the handle, so byte offsets use the sector size of the drive being
 * read. The disk list is read on first need and kept until CloseHandles, so a number means the
 * same disk in between.
 */
#include "engine/devices/pdisk_io.h"

#include <cerrno>

#include "foundation/debug_box.h"
#include "platform/os/block_device.h"
#include "platform/os/block_device_list.h"
#include "platform/os/file_system.h"

namespace rec {

TPDiskIO* PDiskIO = nullptr;

namespace {
// Writes the low byte first whatever the host's byte order: 0x1234 in 2 bytes becomes 34 12.
void PutLe(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

TRawDiskGeometry EncodeRawGeometry(uint64_t Cylinders, uint32_t MediaType, uint32_t Tracks, uint32_t Sectors,
                                   uint32_t BytesPerSector) {
    TRawDiskGeometry raw{};
    PutLe(raw.data(), Cylinders, 8);
    PutLe(raw.data() + 8, MediaType, 4);
    PutLe(raw.data() + 12, Tracks, 4);
    PutLe(raw.data() + 16, Sectors, 4);
    PutLe(raw.data() + 20, BytesPerSector, 4);
    return raw;
}

uint32_t RawGeometryMediaType(const TRawDiskGeometry& Raw) {
    return static_cast<uint32_t>(Raw[8]) | static_cast<uint32_t>(Raw[9]) << 8 | static_cast<uint32_t>(Raw[10]) << 16 |
           static_cast<uint32_t>(Raw[11]) << 24;
}

void ComputeGeometry(uint64_t TotalSectors, uint32_t Heads, uint32_t SectorsPerTrack, TDiskGeometryRecord& Rec) {
    // One zero replaces both values, which also keeps the division below from dividing by zero.
    if (Heads == 0 || SectorsPerTrack == 0) {
        Heads = 255;
        SectorsPerTrack = 63;
    }
    // A partial last cylinder is dropped: 1,000,000 sectors at 255 x 63 = 16065 give 62 cylinders,
    // while TotalSectors keeps the full 1,000,000.
    const uint64_t cylinders = TotalSectors / (static_cast<uint64_t>(Heads) * SectorsPerTrack);
    Rec.TracksPerCylinder = Heads;
    Rec.SectorsPerTrack = SectorsPerTrack;
    Rec.Cylinders = cylinders > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(cylinders);
    Rec.TotalSectors = TotalSectors;
}

TPDiskIO::TPDiskIO(std::string SysBlockDir, std::string DevDir)
    : FSysBlockDir(std::move(SysBlockDir)), FDevDir(std::move(DevDir)) {}

TPDiskIO::~TPDiskIO() { os::CloseHandle(DiskHandle); }

void TPDiskIO::CloseHandles() {
    os::CloseHandle(DiskHandle);
    FDisks.clear();
    FDisksRead = false;
}

std::string TPDiskIO::DiskPath(uint32_t Drive) {
    if (Drive == 0 || Drive == 1) return FDevDir + "/fd" + std::to_string(Drive);
    // Numbers 2 to 127 name no disk, and the early return keeps the subtraction below from
    // wrapping.
    if (Drive < 128) return {};
    if (!FDisksRead) {
        FDisks = os::ListWholeDisks(FSysBlockDir);
        FDisksRead = true;
    }
    const uint32_t n = Drive - 128;
    return n < FDisks.size() ? FDevDir + "/" + FDisks[n] : std::string();
}

void TPDiskIO::SetError(const std::string& Path, int Err) {
    FLastError = os::OpenErrorText(Path, Err);
    FLastErrorRights = os::IsRightsError(Err);
    if (FLastErrorRights) DebugLog("TPDiskIO: " + FLastError, 1);
}

bool TPDiskIO::GetGeometry(uint32_t Drive, TDiskGeometryRecord& Rec) {
    Rec = TDiskGeometryRecord{};
    FLastError.clear();
    FLastErrorRights = false;
    const std::string path = DiskPath(Drive);
    if (path.empty()) return false;
    int fd = os::OpenReadOnly(path);
    if (fd < 0) {
        // An absent device or medium is an ordinary answer: the call fails, but LastError stays
        // empty.
        if (errno != ENOENT && errno != ENXIO && errno != ENOMEDIUM) SetError(path, errno);
        return false;
    }
    os::TBlockDeviceSize size;
    const bool ok = os::QueryBlockDevice(fd, size);
    os::CloseHandle(fd);
    if (!ok || size.Bytes < size.SectorSize) return false;

    const bool floppy = Drive < 2;
    // The last path part, such as sda in /dev/sda, is also the disk's directory name under
    // FSysBlockDir.
    const std::string name = path.substr(path.rfind('/') + 1);
    const bool removable = floppy || os::ReadSmallFile(FSysBlockDir + "/" + name + "/removable", 16).starts_with("1");
    ComputeGeometry(size.Bytes / size.SectorSize, size.HasGeometry ? size.Heads : 0,
                    size.HasGeometry ? size.SectorsPerTrack : 0, Rec);
    Rec.BytesPerSector = size.SectorSize;
    Rec.DiskType = floppy ? 1 : removable ? 2 : 3;
    Rec.Flags = removable ? 1 : 0;
    // 2880 sectors of 512 bytes make 1,474,560 bytes, the 1.44 MB floppy; another count is
    // reported as unknown media.
    const uint32_t media = floppy ? (Rec.TotalSectors == 2880 ? MediaFloppy1Pt44 : MediaUnknown)
                                  : removable ? MediaRemovable : MediaFixed;
    Rec.RawGeometry =
        EncodeRawGeometry(Rec.Cylinders, media, Rec.TracksPerCylinder, Rec.SectorsPerTrack, Rec.BytesPerSector);
    return true;
}

bool TPDiskIO::Open(uint32_t Drive) {
    if (DiskHandle >= 0 && OpenDrive == Drive) return true;
    os::CloseHandle(DiskHandle);
    // GetGeometry opens and closes a descriptor of its own, so the lasting handle is opened
    // separately below.
    if (!GetGeometry(Drive, Geometry)) return false;
    const std::string path = DiskPath(Drive);
    DiskHandle = os::OpenReadOnly(path);
    if (DiskHandle < 0) {
        SetError(path, errno);
        return false;
    }
    OpenDrive = Drive;
    return true;
}

bool TPDiskIO::ReadSectors(uint32_t Drive, uint32_t Count, void* Buffer, uint64_t LBA) {
    if (!Open(Drive)) return false;
    const uint64_t bps = Geometry.BytesPerSector;
    // Refuses a sector number whose byte offset would wrap in 64 bits; with 512-byte sectors the
    // highest accepted one is 2^55 - 1.
    if (LBA > UINT64_MAX / bps) return false;
    return os::PReadAll(DiskHandle, Buffer, static_cast<uint64_t>(Count) * bps, LBA * bps);
}

}  // namespace rec
