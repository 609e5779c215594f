// The sector device every file system reads from: geometry and identity, the
// shared read cache, the known bad-sector ranges, the read path with its retry
// question, image creation and the device's record in session files. Devices
// are only ever read.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rec {

class TStream;

struct TBadSectorRange {
    uint64_t First = 0;  // inclusive LBAs
    uint64_t Last = 0;
    bool operator==(const TBadSectorRange&) const = default;
};

// Switches the whole read cache (off at start; the main window sets it from the options).
extern bool CacheEnabled;

// Cache geometry: 4 slots of 1 MiB of sector data.
inline constexpr int CacheSlotCount = 4;
inline constexpr uint32_t CacheSlotBytes = 1048576;
inline constexpr uint8_t CacheMaxAge = 15;
// A request of this many bytes or more that no slot holds is read straight
// into the caller's buffer: a fill would copy its bytes a second time, and from
// this size on that copy costs more than the system calls the fill saves.
inline constexpr uint32_t CacheBypassBytes = 32768;
// Sectors that image creation moves per step.
inline constexpr uint32_t ImageBlockSectors = 2048;
// Sizes of the raw blocks a device keeps.
inline constexpr size_t TOCSize = 804;
inline constexpr size_t FullTOCSize = 1104;
inline constexpr size_t DiskInfoSize = 24;
inline constexpr size_t VolumeInfoSize = 32;

class TDevice {
public:
    TDevice();
    virtual ~TDevice();
    TDevice(const TDevice&) = delete;
    TDevice& operator=(const TDevice&) = delete;

    // The class name kept in session files.
    virtual std::string ClassName() const { return "TDevice"; }

    // Reads Count sectors from LBA into Buffer: no retries, no questions. A plain
    // TDevice (one restored from a session without a medium) reads nothing.
    virtual bool ReadRaw(uint32_t Count, void* Buffer, uint64_t LBA);
    // The device record of session files. LoadFromStream raises EReadError on a
    // short or inconsistent record.
    virtual void LoadFromStream(TStream& Stream);
    virtual void SaveToStream(TStream& Stream);
    // The device and inode of the plain file the device reads, when it reads
    // one (an image file); False otherwise.
    virtual bool SourceFile(dev_t& Device, ino_t& Inode) const;

    // The read that every file system uses: cache first, then ReadSecUncached.
    bool ReadSec(uint32_t Count, void* Buffer, bool ShowDialog, uint64_t LBA);
    // Read with the known bad sectors and the retry question.
    bool ReadSecUncached(uint32_t Count, void* Buffer, bool ShowDialog, uint64_t LBA);
    // Sets UseCache and returns its previous value.
    bool SetUseCache(bool Value);
    void ClearBadSectors();
    // Writes sectors FirstLBA..LastLBA into a new plain image file. Refused for
    // a range past the device's end and for a target that is the file the
    // device reads (under any name).
    bool CreateImageFile(const std::string& FileName, uint64_t FirstLBA, uint64_t LastLBA);

    uint8_t UseCache = 0;
    std::string Name;
    uint8_t AutoDetectDrives = 1;
    uint8_t RecordBadSectors = 0;
    uint8_t NoDriveDetected = 1;
    uint8_t DeviceType = 0;       // 0 unknown, 1 floppy, 2 removable, 3 fixed, 4 remote, 5 CD-ROM, 6 RAM disk
    uint16_t DeviceNumber = 0;
    uint16_t Attr = 0;            // bit 0: removable media
    uint64_t TotalSec = 0;
    uint32_t SectorsPerTrack = 0;
    uint32_t Heads = 0;
    uint32_t TracksPerHead = 0;
    uint16_t BytesPerSec = 0;
    uint16_t InfoFlags = 0;       // bit 0: partition table; bit 1: image size known
    uint8_t CacheRecommended = 0;
    uint32_t ReadAhead = 0;       // sectors per cache fill; 0: never cached
    // Sectors that reached a caller filled with blanks in place of the
    // medium's data (unreadable, skipped); never reset.
    uint64_t FilledSectors = 0;
    std::vector<TBadSectorRange> BadSectors;
    std::array<uint8_t, TOCSize> TOC{};
    std::array<uint8_t, FullTOCSize> FullTOC{};
    std::array<uint8_t, DiskInfoSize> DiskInfo{};
    std::array<uint8_t, VolumeInfoSize> VolumeInfo{};

private:
    bool CacheLookup(uint32_t& Count, uint8_t*& Buffer, uint64_t& LBA);
    bool CacheFill(bool ShowDialog, uint64_t LBA);
    uint32_t CacheReadAhead() const;
    void FillSkipped(uint8_t* Buffer, uint64_t Sectors, uint64_t LBA);
    // While a cache slot is filled: the LBAs filled in it, counted when a
    // caller gets them.
    std::vector<uint64_t>* FFillLog = nullptr;
};

// Empties every cache slot (the owners' data stays on their media).
void ClearDeviceCache();

// Sets a device's UseCache for a scope and puts the old value back when the
// scope ends, also by an exception. A null device is left alone.
class TCacheSwitch {
public:
    TCacheSwitch(TDevice* Device, bool On) : FDevice(Device) {
        if (FDevice) FOld = FDevice->SetUseCache(On);
    }
    ~TCacheSwitch() {
        if (FDevice) FDevice->SetUseCache(FOld);
    }
    TCacheSwitch(const TCacheSwitch&) = delete;
    TCacheSwitch& operator=(const TCacheSwitch&) = delete;

private:
    TDevice* FDevice;
    bool FOld = false;
};

}  // namespace rec
