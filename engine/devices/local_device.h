// The concrete sector devices: a disk or volume of this machine, and a plain
// sector-dump image file. Both are read-only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/devices/device.h"

namespace rec {

class TLocalDevice : public TDevice {
public:
    TLocalDevice() = default;
    std::string ClassName() const override { return "TLocalDevice"; }

    // driver 0: PDiskIO with the drive number; driver 1: LDiskIO with the drive index.
    bool ReadRaw(uint32_t Count, void* Buffer, uint64_t LBA) override;
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;

    // Raw 2352-byte audio sectors of an optical volume (driver 1); unreadable
    // sectors come back zero-filled, the fifth failure in a row fails the read.
    bool ReadAudioSectors(uint64_t LBA, uint32_t Count, void* Buffer);

    uint8_t driver = 0;        // 0 physical disk, 1 volume
    uint32_t DriveNumber = 0;  // drive number (driver 0) or drive index 1..26 (driver 1)
};

class TImageFileDevice : public TDevice {
public:
    TImageFileDevice();
    ~TImageFileDevice() override;
    std::string ClassName() const override { return "TImageFileDevice"; }

    // Opens an image; a new device (BytesPerSec 0) asks the sector size and
    // whether the image carries a partition table. An image of a disc (an ISO
    // 9660 volume descriptor at byte 32768) becomes a CD/DVD device
    // (DeviceType 5, 2048-byte sectors, one data track) without questions.
    bool OpenImageFile(const std::string& FileName);
    // For an image opened without the questions: marks it as carrying a
    // partition table when its first sector has the signature and no boot
    // sector's jump; True when marked.
    bool GuessPartitionTable();
    bool ReadRaw(uint32_t Count, void* Buffer, uint64_t LBA) override;
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;
    // Reads the open image in sectors of Size bytes from now on (an image of a
    // disk with larger sectors); False, and nothing changed, for a size that is
    // not a sector size or an image that is not open.
    bool SetSectorSize(uint32_t Size);
    // The identity of the open image file (for refusing it as an image target).
    bool SourceFile(dev_t& Device, ino_t& Inode) const override;

    int FileHandle = -1;
    std::string FileName;

private:
    void CloseFile();
    // The geometry a disk of TotalSec sectors reports.
    void SetDiskGeometry();
};

}  // namespace rec
