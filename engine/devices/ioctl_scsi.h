// MMC commands to an optical drive: 2048-byte data sectors (READ(12)),
// 2352-byte audio sectors (READ CD), READ CAPACITY(10) and READ TOC formats 0
// and 2. Commands go through a transport; the volume reader owns this object
// and lends it its transfer buffer and the transport of the open drive.
#pragma once

#include <cstdint>
#include <span>

#include "platform/os/scsi_transport.h"

namespace rec {

inline constexpr uint32_t CdDataSectorSize = 2048;
inline constexpr uint32_t CdAudioSectorSize = 2352;

class TIoctlScsi {
public:
    TIoctlScsi() = default;

    // Accepted when Buf is given and Size is a non-zero multiple of 4096.
    bool SetAlignedDataBuf(uint8_t* Buf, uint32_t Size);
    // Lowers the transfer size to the drive's limit.
    bool adjustSCSIBufToDeviceCapabilities();

    bool readSectors(void* Buffer, uint64_t LBA, uint32_t Count);
    bool readAudioCDSectors(void* Buffer, uint64_t LBA, uint32_t Count);
    bool readCapacity(uint32_t& LastLBA, uint32_t& BlockLength);
    bool readTOC(std::span<uint8_t, 804> Buffer);
    bool readTOCFull(std::span<uint8_t, 1104> Buffer);

    // The transport of the open drive (not owned); null: none.
    os::IScsiTransport* DeviceHandle = nullptr;
    uint32_t AlignedBufSize = 0;
    bool CapsValid = false;

private:
    bool ReadBlocks(void* Buffer, uint64_t LBA, uint32_t Count, uint32_t SectorSize, bool Audio);
    bool ReadToc(uint8_t Format_, std::span<uint8_t> Buffer, const char* Origin);
    bool Send(std::span<const uint8_t> Cdb, uint8_t* Data, uint32_t Length, uint32_t TimeoutMs, bool WholeTransfer,
              os::TScsiResult& Result);

    uint8_t* AlignedBuf = nullptr;
    uint32_t FBufCapacity = 0;
};

}  // namespace rec
