// A device over bytes in memory, of the sector size a target picks, for the
// fuzz targets that mount a volume from their input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/devices/device.h"

namespace rec::fuzz {

class TFuzzDevice : public TDevice {
public:
    TFuzzDevice(const uint8_t* Data, size_t Size, uint16_t SectorSize) : FData(Data), FSize(Size) {
        BytesPerSec = SectorSize;
        TotalSec = Size / SectorSize;
        Name = "memory";
    }
    bool ReadRaw(uint32_t Count, void* Buffer, uint64_t LBA) override {
        const uint64_t bytes = uint64_t{Count} * BytesPerSec;
        if (LBA > FSize / BytesPerSec || bytes > FSize - LBA * BytesPerSec) return false;
        std::memcpy(Buffer, FData + LBA * BytesPerSec, bytes);
        return true;
    }

private:
    const uint8_t* FData;
    size_t FSize;
};

// The sector size a first input byte picks: 512 << (byte & 3).
inline uint16_t SectorSizeOf(uint8_t Byte) { return static_cast<uint16_t>(512u << (Byte & 3)); }

}  // namespace rec::fuzz
