/*
 * Presents the system's volumes as drives numbered from 1 and reads their sectors, through a SCSI
 * transport for optical drives and a file descriptor for the others. Volume finds an entry in a
 * cached list, GetDriveInfo describes it, and Open keeps one drive open at a time. The read
 * methods call Open themselves, so switching drives needs no extra call, and then choose their
 * path by DriveType 4. CloseHandles also drops the cached list, so drive numbers hold only until
 * then.
 */
#include "engine/devices/ldisk_io.h"

#include <cerrno>
#include <cstdlib>

#include "foundation/debug_box.h"
#include "foundation/message_box.h"
#include "platform/os/block_device.h"
#include "platform/os/file_system.h"

namespace rec {

TLDiskIO* LDiskIO = nullptr;

// Writes the fields byte by byte in little-endian order, whatever the host uses: a HiddenSectors
// of 2048 is stored as 00 08 00 00 from offset 16.
TRawPartitionInfo EncodePartitionInfo(uint64_t StartBytes, uint64_t LengthBytes, uint32_t HiddenSectors,
                                      uint32_t Number) {
    TRawPartitionInfo raw{};
    auto put = [&](size_t at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) raw[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, StartBytes, 8);
    put(8, LengthBytes, 8);
    put(16, HiddenSectors, 4);
    put(20, Number, 4);
    raw[24] = 0;  // type: not known here
    raw[25] = 0;  // boot indicator
    raw[26] = 1;  // recognised
    raw[27] = 0;  // rewrite
    return raw;
}

TLDiskIO::TLDiskIO(std::string SysBlockDir, std::string DevDir, std::string MountInfoPath,
                   TScsiTransportFactory Transports)
    : FSysBlockDir(std::move(SysBlockDir)),
      FDevDir(std::move(DevDir)),
      FMountInfoPath(std::move(MountInfoPath)),
      FTransports(std::move(Transports)),
      Buffer(static_cast<uint8_t*>(std::aligned_alloc(4096, VolumeBufferSize)), std::free) {
    // An empty factory selects the real device transport; a caller can pass its own to replace it.
    if (!FTransports)
        FTransports = [](const std::string& Path, std::string& Error) -> std::unique_ptr<os::IScsiTransport> {
            return os::TSgIoTransport::Open(Path, Error);
        };
    // Without the buffer the object stays usable: optical sector reads fail, but other volumes are
    // read straight into the caller's memory.
    if (!Buffer)
        MessageBox("TLDiskIo.Create: Error allocating aligned memory buffer!", "Error", MB_OK | MB_ICONWARNING);
    else
        Scsi.SetAlignedDataBuf(Buffer.get(), VolumeBufferSize);
}

TLDiskIO::~TLDiskIO() { CloseHandles(); }

void TLDiskIO::CloseHandles() {
    os::CloseHandle(VolumeHandle);
    // Scsi holds a plain pointer to the object FTransport owns, so it is cleared before that
    // object is destroyed.
    Scsi.DeviceHandle = nullptr;
    FTransport.reset();
    FOpen = false;
    FVolumes.clear();
    FVolumesRead = false;
}

// The list is read once and then kept, so that a number keeps meaning the same volume. It is cut
// to 26 entries; 0 or a number past the end gives null. The returned pointer is good only until
// CloseHandles clears the list.
const os::TVolumeEntry* TLDiskIO::Volume(uint32_t Drive) {
    if (!FVolumesRead) {
        FVolumes = os::ListVolumes(FSysBlockDir, os::ReadSmallFile(FMountInfoPath, 1 << 20));
        if (FVolumes.size() > 26) FVolumes.resize(26);
        FVolumesRead = true;
    }
    return Drive >= 1 && Drive <= FVolumes.size() ? &FVolumes[Drive - 1] : nullptr;
}

std::string TLDiskIO::MountPoint(uint32_t Drive) {
    const os::TVolumeEntry* v = Volume(Drive);
    return v ? v->MountPoint : std::string();
}

// Asks the system again instead of using the cache, so it sees mounts made since the list was
// read. A device name can pass to another volume, so start and size must match too. A mismatch,
// like a mount that is not of the root, gives an empty string.
std::string TLDiskIO::CurrentMountPoint(uint32_t Drive) {
    const os::TVolumeEntry* v = Volume(Drive);
    if (!v) return {};
    for (const os::TVolumeEntry& now : os::ListVolumes(FSysBlockDir, os::ReadSmallFile(FMountInfoPath, 1 << 20)))
        if (now.Name == v->Name)
            return now.MountIsRoot && now.Start512 == v->Start512 && now.Size512 == v->Size512 ? now.MountPoint
                                                                                                 : std::string();
    return {};
}

void TLDiskIO::SetError(const std::string& Path, int Err) {
    FLastError = os::OpenErrorText(Path, Err);
    FLastErrorRights = os::IsRightsError(Err);
    if (FLastErrorRights) DebugLog("TLDiskIO: " + FLastError, 1);
}

std::unique_ptr<os::IScsiTransport> TLDiskIO::OpenTransport(const std::string& Path) {
    std::string error;
    // A factory may fail without setting errno; clearing it keeps an older error from being taken
    // for a rights problem.
    errno = 0;
    auto t = FTransports(Path, error);
    if (!t) {
        FLastError = error;
        FLastErrorRights = os::IsRightsError(errno);
    }
    return t;
}

// Describes a drive without touching the one that is open. It does reset the last error, and on
// failure Rec may be partly filled, for example with a DriveType but no sector count.
bool TLDiskIO::GetDriveInfo(uint32_t Drive, TDriveInfoRecord& Rec) {
    Rec = TDriveInfoRecord{};
    FLastError.clear();
    FLastErrorRights = false;
    const os::TVolumeEntry* v = Volume(Drive);
    if (!v) return false;
    const std::string path = FDevDir + "/" + v->Name;
    TDiskGeometryRecord geo;

    if (v->Kind == os::TVolumeKind::CdRom) {
        Rec.DriveType = 4;
        Rec.Flags = 1;
        Rec.SystemDriveType = DRIVE_CDROM;
        auto t = OpenTransport(path);
        if (!t) return false;
        // A separate object leaves Scsi alone. It needs no aligned buffer, because readCapacity
        // receives its answer in a local array.
        TIoctlScsi probe;
        probe.DeviceHandle = t.get();
        uint32_t last = 0, block = 0;
        // Data sectors of optical media move as 2048 bytes whatever else the drive answers.
        if (probe.readCapacity(last, block) && block == CdDataSectorSize && last != UINT32_MAX) {
            Rec.BytesPerSector = block;
            // The drive reports its last address, so 359999 means 360000 sectors. The cast comes
            // before the addition to keep it in 64 bits.
            Rec.TotalSectors = static_cast<uint64_t>(last) + 1;
        } else {
            Rec.BytesPerSector = CdDataSectorSize;
            // The volume list counts in units of 512 bytes: 1440000 of them make 360000 sectors of
            // 2048 bytes.
            Rec.TotalSectors = v->Size512 * 512 / CdDataSectorSize;
        }
        if (Rec.TotalSectors == 0) return false;
        ComputeGeometry(Rec.TotalSectors, 0, 0, geo);
        Rec.RawGeometry = EncodeRawGeometry(geo.Cylinders, MediaRemovable, geo.TracksPerCylinder, geo.SectorsPerTrack,
                                            Rec.BytesPerSector);
    } else {
        // The descriptor is closed again at once: opening it only proves that the device can be
        // read, so that a rights error is reported here.
        int fd = os::OpenReadOnly(path);
        if (fd < 0) {
            SetError(path, errno);
            return false;
        }
        os::CloseHandle(fd);
        const bool removable = v->Kind != os::TVolumeKind::Fixed;
        // 1 is a floppy, 2 another removable volume and 3 a fixed one. Optical drives got 4 above,
        // the value Open and the read methods test for.
        Rec.DriveType = v->Kind == os::TVolumeKind::Floppy ? 1 : removable ? 2 : 3;
        Rec.Flags = removable ? 1 : 0;
        Rec.SystemDriveType = removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
        Rec.BytesPerSector = v->LogicalBlockSize;
        // Keeps the multiplication by 512 below from wrapping round to a small, plausible size.
        if (v->Size512 > UINT64_MAX / 512) return false;
        Rec.TotalSectors = v->Size512 * 512 / Rec.BytesPerSector;
        if (Rec.TotalSectors == 0) return false;
        // The geometry words are those of the disk the volume lies on.
        ComputeGeometry(v->DiskSize512 * 512 / Rec.BytesPerSector, 0, 0, geo);
        Rec.RawGeometry = EncodeRawGeometry(geo.Cylinders, removable ? MediaRemovable : MediaFixed,
                                            geo.TracksPerCylinder, geo.SectorsPerTrack, Rec.BytesPerSector);
        // The start is converted to the volume's own sectors: 2048 units of 512 bytes are 256
        // sectors of 4096. The field has 32 bits, so larger values are capped, while the byte
        // offset beside it stays exact.
        const uint64_t hidden = v->Start512 * 512 / Rec.BytesPerSector;
        Rec.PartitionInfo = EncodePartitionInfo(v->Start512 * 512, v->Size512 * 512,
                                                hidden > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(hidden),
                                                v->PartitionNumber);
        Rec.PartitionInfoValid = true;
    }
    Rec.TracksPerCylinder = geo.TracksPerCylinder;
    Rec.Cylinders = geo.Cylinders;
    Rec.SectorsPerTrack = geo.SectorsPerTrack;
    return true;
}

// Reopening the current drive costs nothing. Otherwise the old handles go first and FOpen stays
// false until the end, so a failed attempt leaves no drive marked open and the next call tries
// again.
bool TLDiskIO::Open(uint32_t Drive) {
    if (FOpen && OpenDrive == Drive) return true;
    os::CloseHandle(VolumeHandle);
    Scsi.DeviceHandle = nullptr;
    FTransport.reset();
    FOpen = false;
    if (!GetDriveInfo(Drive, DriveInfo)) return false;
    // Volume cannot return null here, because GetDriveInfo has just found the same entry in the
    // cached list.
    const std::string path = FDevDir + "/" + Volume(Drive)->Name;
    if (DriveInfo.DriveType == 4) {
        FTransport = OpenTransport(path);
        if (!FTransport) return false;
        Scsi.DeviceHandle = FTransport.get();
        // Back to the full size before adjusting, which only lowers it; otherwise a small limit
        // from the previous drive would carry over to this one.
        Scsi.AlignedBufSize = Buffer ? VolumeBufferSize : 0;
        Scsi.adjustSCSIBufToDeviceCapabilities();
    } else {
        VolumeHandle = os::OpenReadOnly(path);
        if (VolumeHandle < 0) {
            SetError(path, errno);
            return false;
        }
    }
    OpenDrive = Drive;
    FOpen = true;
    return true;
}

// The caller states the sector size it sized Buf for, and any other size is refused, since the
// read would not match the buffer. Optical drives accept only 2048.
bool TLDiskIO::ReadSectors(uint32_t Drive, uint32_t Count, void* Buf, uint64_t LBA, uint32_t BytesPerSector) {
    if (!Open(Drive)) return false;
    if (DriveInfo.DriveType == 4) return BytesPerSector == CdDataSectorSize && Scsi.readSectors(Buf, LBA, Count);
    const uint64_t bps = DriveInfo.BytesPerSector;
    if (bps == 0 || bps != BytesPerSector) return false;
    // Keeps LBA * bps from wrapping, which would read from a wrong place near the start of the
    // volume.
    if (LBA > UINT64_MAX / bps) return false;
    return os::PReadAll(VolumeHandle, Buf, static_cast<uint64_t>(Count) * bps, LBA * bps);
}

bool TLDiskIO::ReadAudioSectors(uint32_t Drive, uint64_t LBA, void* Buf, uint32_t Count) {
    if (!Open(Drive) || DriveInfo.DriveType != 4) return false;
    return Scsi.readAudioCDSectors(Buf, LBA, Count);
}

bool TLDiskIO::ReadTOC(uint32_t Drive, std::span<uint8_t, 804> TOC, std::span<uint8_t, 1104> FullTOC) {
    if (!Open(Drive) || DriveInfo.DriveType != 4) return false;
    // Both forms are requested even if the first fails, and one success is enough. ReadToc clears
    // each buffer before its command is sent.
    const bool toc = Scsi.readTOC(TOC);
    const bool full = Scsi.readTOCFull(FullTOC);
    return toc || full;
}

}  // namespace rec
