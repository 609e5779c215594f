// All sector devices of the run: detection, display texts and matching the
// devices of a loaded session against the present ones. The list owns its devices.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/devices/device.h"

namespace rec {

class TDeviceList {
public:
    TDeviceList() = default;
    virtual ~TDeviceList() = default;
    TDeviceList(const TDeviceList&) = delete;
    TDeviceList& operator=(const TDeviceList&) = delete;

    TDevice* Add(std::unique_ptr<TDevice> Device);
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }
    TDevice* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
    int IndexOf(const TDevice* Device) const;

    // The first volume device, and the next one after Device; null when none.
    TDevice* FirstWindowsDrive() const;
    TDevice* NextWindowsDrive(const TDevice* Device) const;
    // The listed device equal to one just read from a session; null when none.
    TDevice* FindMatching(const TDevice& Device) const;
    std::string GetDeviceDescription(int Index, bool WithSize) const;
    // Finds the volumes and disks of this machine (through LDiskIO and PDiskIO).
    bool DetectDevices(bool ShowProgress);

private:
    std::vector<std::unique_ptr<TDevice>> FItems;
};

// The size text appended to a description: "   (" and the size in KB, MB or GB.
std::string DeviceSizeText(uint64_t TotalSec, uint32_t BytesPerSec);

}  // namespace rec
