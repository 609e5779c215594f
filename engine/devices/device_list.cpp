/*
 * Detects the machine's volumes and physical disks and answers lookups on the resulting list.
 * Detection asks LDiskIO for drives 1 to 26, then PDiskIO for drives 0 to 255, and appends a
 * TLocalDevice for those that answer; it does not empty the list first. The driver field separates
 * the two kinds, 1 for a volume and 0 for a disk, and iteration, matching and descriptions branch
 * on it. Pointers handed out belong to the list and end with Clear.
 */
#include "engine/devices/device_list.h"

#include <algorithm>
#include <array>
#include <typeinfo>

#include "engine/devices/device_services.h"
#include "engine/devices/ldisk_io.h"
#include "engine/devices/local_device.h"
#include "engine/devices/pdisk_io.h"
#include "engine/dialogs/status_dialog.h"
#include "foundation/debug_box.h"
#include "foundation/message_box.h"
#include "foundation/translation.h"

namespace rec {

namespace {

// Null for a null pointer, for another device class and for a physical disk, so callers need one
// test.
const TLocalDevice* AsVolume(const TDevice* D) {
    const auto* l = dynamic_cast<const TLocalDevice*>(D);
    return l && l->driver == 1 ? l : nullptr;
}

const std::string DashLine(60, '-');

}  // namespace

// The returned pointer stays good while the vector grows: growth moves the unique_ptr, not the
// device.
TDevice* TDeviceList::Add(std::unique_ptr<TDevice> Device) {
    FItems.push_back(std::move(Device));
    return FItems.back().get();
}

void TDeviceList::Clear() { FItems.clear(); }

// Compares addresses, not contents; -1 when the device is not in this list.
int TDeviceList::IndexOf(const TDevice* Device) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == Device) return static_cast<int>(i);
    return -1;
}

TDevice* TDeviceList::FirstWindowsDrive() const {
    for (const auto& d : FItems)
        if (AsVolume(d.get())) return d.get();
    return nullptr;
}

TDevice* TDeviceList::NextWindowsDrive(const TDevice* Device) const {
    const int at = IndexOf(Device);
    // A device outside the list ends the iteration instead of starting it over. Device itself need
    // not be a volume.
    if (at < 0) return nullptr;
    for (size_t i = static_cast<size_t>(at) + 1; i < FItems.size(); ++i)
        if (AsVolume(FItems[i].get())) return FItems[i].get();
    return nullptr;
}

// The first match in list order wins, so two identical disks both resolve to the earlier one.
// Drive number and name are not compared, so a disk is still found after its number has changed.
TDevice* TDeviceList::FindMatching(const TDevice& Device) const {
    for (const auto& up : FItems) {
        const TDevice& d = *up;
        // typeid on a reference gives the dynamic class, so a derived device does not match a
        // plain TDevice of the same geometry.
        if (typeid(d) != typeid(Device) || d.DeviceType != Device.DeviceType || d.TotalSec != Device.TotalSec ||
            d.SectorsPerTrack != Device.SectorsPerTrack || d.TracksPerHead != Device.TracksPerHead ||
            d.BytesPerSec != Device.BytesPerSec)
            continue;
        const auto* a = dynamic_cast<const TLocalDevice*>(&d);
        const auto* b = dynamic_cast<const TLocalDevice*>(&Device);
        if (a && b) {
            if (a->driver != b->driver) continue;
            // Media type: bytes 8..11 of the raw geometry; partition start and length: bytes 0..15.
            if (!std::equal(a->DiskInfo.begin() + 8, a->DiskInfo.begin() + 12, b->DiskInfo.begin() + 8)) continue;
            // Two volumes of equal size on one disk still differ in their start, which this test
            // tells apart.
            if (a->driver == 1 && !std::equal(a->VolumeInfo.begin(), a->VolumeInfo.begin() + 16, b->VolumeInfo.begin()))
                continue;
        }
        return up.get();
    }
    return nullptr;
}

std::string DeviceSizeText(uint64_t TotalSec, uint32_t BytesPerSec) {
    const double kb = static_cast<double>(TotalSec) * BytesPerSec / 1024.0;
    if (kb < 1000) return Format("   (%f KB)", kb);
    if (kb / 1024 < 1000) return Format("   (%f MB)", kb / 1024);
    return Format("   (%f GB)", kb / 1048576);
}

std::string TDeviceList::GetDeviceDescription(int Index, bool WithSize) const {
    if (Index < 0 || Index >= Count()) return {};
    const TDevice* d = Items(Index);
    std::string text = d->Name;
    if (const auto* l = dynamic_cast<const TLocalDevice*>(d)) {
        if (l->driver == 0) {
            const char* pattern = nullptr;
            switch (d->DeviceType) {
                case 1: pattern = "floppy disk #%d"; break;
                case 2: pattern = "removable disk #%d"; break;
                case 3: pattern = "fixed disk #%d"; break;
                case 5: pattern = "CD-ROM #%d"; break;
                default: pattern = "unknown disk #%d"; break;
            }
            text = FormatUntrusted(TranslateText(pattern), pattern, d->DeviceNumber);
        } else if (l->driver == 1) {
            // 1 gives A and 26 gives Z; the remainder keeps larger numbers within the letters, so
            // 27 gives A again.
            const std::string letter(1, static_cast<char>('A' + (l->DriveNumber - 1) % 26));
            text = FormatUntrusted(TranslateText("Windows drive %s:"), "Windows drive %s:", letter);
        }
    }
    if (WithSize) text += DeviceSizeText(d->TotalSec, d->BytesPerSec);
    return text;
}

bool TDeviceList::DetectDevices(bool ShowProgress) {
    DebugLog("TDeviceList.DetectDevices: entered " + DashLine, 2);
    DebugLog("TDeviceList.DetectDevices: detect devices...", 2);
    auto progressText = [&](const std::string& Text1) {
        if (!ShowProgress) return;
        if (StatusDialog) StatusDialog->SetTexts("Scanning drives", Text1, "Please wait...", "", "");
    };
    // Must run last for a device: the description is built from its type, numbers and size. It
    // also needs the device in the list already, because it looks it up by index.
    auto finish = [&](TLocalDevice* D, const char* Origin) {
        D->Name = GetDeviceDescription(IndexOf(D), true);
        D->ReadAhead = 0;
        DebugLogF(2, "TDeviceList.DetectDevices: %s%s, TotalSec: %d, BytesPerSec: %d, driver: %d, InfoFlags: %d, Attr: %d",
                  Origin, D->Name, D->TotalSec, D->BytesPerSec, D->driver, D->InfoFlags, D->Attr);
    };
    // Refusals for lack of rights are gathered here and shown in one box after both scans; other
    // failures just skip the drive.
    std::vector<std::string> refused;

    TOptions& options = DeviceOptions();
    if (options.LogDriveAccess && LDiskIO) {
        LDiskIO->CloseHandles();
        for (uint32_t index = 1; index <= 26; ++index) {
            TDriveInfoRecord info;
            if (!LDiskIO->GetDriveInfo(index, info)) {
                if (LDiskIO->LastErrorIsRights()) refused.push_back(LDiskIO->LastError());
                continue;
            }
            progressText(FormatUntrusted(TranslateText("Checking Windows drive %s"), "Checking Windows drive %s",
                                         std::string(1, static_cast<char>('A' + index - 1)) + ":\\"));
            auto* d = static_cast<TLocalDevice*>(Add(std::make_unique<TLocalDevice>()));
            d->InfoFlags = 0;
            d->driver = 1;
            d->DriveNumber = index;
            d->TotalSec = info.TotalSectors;
            // These raw blocks are kept because FindMatching compares parts of them later.
            std::copy(info.RawGeometry.begin(), info.RawGeometry.end(), d->DiskInfo.begin());
            std::copy(info.PartitionInfo.begin(), info.PartitionInfo.end(), d->VolumeInfo.begin());
            d->SectorsPerTrack = info.SectorsPerTrack;
            d->TracksPerHead = info.Cylinders;
            d->BytesPerSec = static_cast<uint16_t>(info.BytesPerSector);
            if (info.Flags & 1) d->Attr |= 1;
            switch (info.SystemDriveType) {
                case DRIVE_REMOVABLE:
                case DRIVE_FIXED:
                    d->DeviceType = info.SystemDriveType == DRIVE_REMOVABLE ? 2 : 3;
                    // The test for zero keeps the subtraction from wrapping to the largest 64-bit
                    // count.
                    if (info.PartitionInfoValid && d->TotalSec > 0) --d->TotalSec;
                    break;
                case DRIVE_REMOTE: d->DeviceType = 4; break;
                case DRIVE_CDROM:
                    d->DeviceType = 5;
                    LDiskIO->ReadTOC(index, d->TOC, d->FullTOC);
                    break;
                case DRIVE_RAMDISK: d->DeviceType = 6; break;
                // Other drive types keep DeviceType 0, unknown.
                default: break;
            }
            finish(d, "Win Device detected: ");
        }
    }

    if (PDiskIO) {
        PDiskIO->CloseHandles();
        // One counter per DeviceType, whose highest value here is 5. Two fixed disks become #1 and
        // #2 while the first CD-ROM is still #1.
        std::array<uint16_t, 6> numbers{};
        for (uint32_t drive = 0; drive <= 255; ++drive) {
            if (!options.PhysDriveAccess[drive]) continue;
            TDiskGeometryRecord geo;
            if (!PDiskIO->GetGeometry(drive, geo)) {
                if (PDiskIO->LastErrorIsRights()) refused.push_back(PDiskIO->LastError());
                continue;
            }
            progressText(FormatUntrusted(TranslateText("Checking BIOS drive %d"), "Checking BIOS drive %d", drive));
            auto* d = static_cast<TLocalDevice*>(Add(std::make_unique<TLocalDevice>()));
            d->InfoFlags = 0;
            d->driver = 0;
            d->AutoDetectDrives = 0;
            d->DriveNumber = drive;
            d->TotalSec = geo.TotalSectors;
            d->SectorsPerTrack = geo.SectorsPerTrack;
            d->TracksPerHead = geo.Cylinders;
            d->BytesPerSec = static_cast<uint16_t>(geo.BytesPerSector);
            std::copy(geo.RawGeometry.begin(), geo.RawGeometry.end(), d->DiskInfo.begin());
            // DiskType 1 is the floppy; the other kinds, unknown ones included, are marked as
            // having a partition table.
            if (geo.DiskType != 1) d->InfoFlags |= 1;
            if (geo.Flags & 1) d->Attr |= 1;
            // Maps DiskType to DeviceType. They agree up to 3, but a CD-ROM is 4 in the first and
            // 5 in the second, where 4 means remote. Values from 5 up count as unknown.
            static constexpr uint8_t typeOf[] = {0, 1, 2, 3, 5};
            const uint8_t kind = geo.DiskType < 5 ? geo.DiskType : 0;
            d->DeviceType = typeOf[kind];
            d->DeviceNumber = ++numbers[d->DeviceType];
            finish(d, "INT13/NT Device detected: ");
        }
    }

    if (!refused.empty()) {
        std::string text;
        for (const auto& r : refused) text += r + "\n";
        MessageBox(text, "", MB_OK | MB_ICONWARNING);
    }
    DebugLog("TDeviceList.DetectDevices: done (detect devices)", 2);
    DebugLog(DashLine, 2);
    return true;
}

}  // namespace rec
