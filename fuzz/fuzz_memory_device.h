// The fuzz input as a device of 512-byte sectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/devices/device.h"

namespace rec {

// Reads straight from the caller's bytes, which must outlive the device. A tail shorter than 512
// bytes is not counted as a sector.
class TFuzzMemoryDevice : public TDevice {
public:
    TFuzzMemoryDevice(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {
        BytesPerSec = 512;
        TotalSec = Size / 512;
        Name = "memory";
    }
    bool ReadRaw(uint32_t Count, void* Buffer, uint64_t LBA) override {
        const uint64_t bytes = uint64_t{Count} * 512;
        // Testing LBA first keeps the subtraction from wrapping below zero.
        if (LBA > FSize / 512 || bytes > FSize - LBA * 512) return false;
        std::memcpy(Buffer, FData + LBA * 512, bytes);
        return true;
    }

private:
    const uint8_t* FData;
    size_t FSize;
};

}  // namespace rec
