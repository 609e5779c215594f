// The two scans of a sector device for drives that no partition table lists
// any more. The quick scan reads only the sectors where a partition would
// normally begin and mounts the FAT and NTFS boot sectors it finds there. The
// full scan reads every sector of a range once, tests it as a boot sector and
// shows it to the FAT, NTFS and signature analysers, which rebuild drives at
// the end. Both add what they find to a drive list.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace rec {

class TDevice;
class TDriveList;
class TStatusDialog;

// One analyser of the full scan.
class TSectorAnalyser {
public:
    virtual ~TSectorAnalyser() = default;
    // LookAheadBytes: the bytes it needs from each sector on (0: one sector).
    virtual void Start(TDevice& Device, uint32_t& LookAheadBytes) = 0;
    // Sector's bytes begin at Buffer; Available bytes are readable from there.
    virtual void Sector(TDevice& Device, uint64_t Sector, const uint8_t* Buffer, uint32_t Available) = 0;
    // Adds what was found to the drive list; called after a cancel too.
    virtual void Stop(TStatusDialog* Status) = 0;
    virtual uint64_t DrivesFound() const = 0;
    virtual uint64_t FoldersFound() const = 0;
    virtual uint64_t FilesFound() const = 0;
};

// The FAT, NTFS and signature analysers in the order they are started,
// adding their drives to Drives.
struct TScanAnalysers {
    std::unique_ptr<TSectorAnalyser> Fat, Ntfs, Raw;
};
TScanAnalysers StandardScanAnalysers(TDriveList& Drives);

// Blocks of the full scan and the look-ahead shown with each sector at least.
inline constexpr uint32_t FullScanBlockSectors = 2048;
inline constexpr uint32_t FullScanLookAheadSectors = 64;

// The quick scan's test for an extended partition table in Sector.
bool IsPartitionTableSector(const TDevice& Device, std::span<const uint8_t> Sector);

// Quick scan of StartSec..EndSec (EndSec is lowered to the device's last
// sector). Returns the number of drives added.
int FindLostDrivesQuick(TDevice& Device, TDriveList& Drives, uint64_t StartSec, uint64_t EndSec);

// Full scan of StartSec..EndSec with the analysers given (the standard ones
// when null). Returns the number of drives added to the list.
int FindLostDrives(TDevice& Device, TDriveList& Drives, uint64_t StartSec, uint64_t EndSec,
                   TScanAnalysers* Analysers = nullptr);

}  // namespace rec
