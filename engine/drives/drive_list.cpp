/*
 * Finds the drives of a device and keeps them in a list that owns them. DetectDrives reads the
 * first sector, may switch an image to another sector size, and then takes one of three paths: the
 * partition-table walk, a CD drive, or a single volume from sector 0. On each path a drive object
 * is mounted first and listed only if that succeeds. Add stores the drive in FItems and its place
 * in FByPlace, an index of raw pointers that DriveExists searches for duplicates. Drives found by
 * scans enter through AddDriveFromBootSec.
 */
#include "engine/drives/drive_list.h"

#include <algorithm>
#include <set>

#include "engine/cdfs/cdfs_drive.h"
#include "engine/devices/device.h"
#include "engine/devices/ldisk_io.h"
#include "engine/devices/local_device.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_structures.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_structures.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/little_endian.h"
#include "foundation/translation.h"

namespace rec {

namespace {

const std::string DashLine(60, '-');

// Deepest extended-partition chain walked.
constexpr int MaxPartitionLevel = 20;

// Start and Sectors are 32-bit on disk and widened here, so adding a table's own sector number
// cannot wrap at 32 bits.
struct TPartitionEntry {
    uint8_t Type = 0;
    uint64_t Start = 0;
    uint64_t Sectors = 0;
};

// The four entries of a table sector.
std::vector<TPartitionEntry> PartitionEntries(const std::vector<uint8_t>& Sector) {
    std::vector<TPartitionEntry> out;
    // Entries lie at 446, 462, 478 and 494, so Sector must hold at least 510 bytes; the callers
    // pass buffers of 2048 or more.
    for (size_t at = 446; at <= 494; at += 16) out.push_back({Sector[at + 4], LoadU32(Sector, at + 8), LoadU32(Sector, at + 12)});
    return out;
}

// Whatever is not NTFS is called FAT, a CDFS drive included, so dump sorts those out before
// asking.
const char* KindText(const TCustomDrive& Drive) { return dynamic_cast<const TNTFSdrive*>(&Drive) ? "NTFS" : "FAT"; }

// The file-system name a volume device reports; empty when it is not known.
std::string KnownVolumeFileSystem(const TDevice& Device) {
    const auto* local = dynamic_cast<const TLocalDevice*>(&Device);
    if (!local || local->driver != 1 || !LDiskIO) return {};
    const os::TVolumeEntry* v = LDiskIO->Volume(local->DriveNumber);
    if (!v) return {};
    const std::string name = VolumeFileSystemName(v->FileSystemType);
    // A match may be part of the name, and the whole name is returned: "EXFAT" contains "FAT" and
    // comes back as "EXFAT".
    for (const char* known : {"NTFS", "FAT", "CDFS", "UDF"})
        if (name.find(known) != std::string::npos) return name;
    return {};
}

// The sector size the boot sector of an NTFS or FAT volume gives; 0 for another sector.
uint32_t BootSectorSectorSize(const std::vector<uint8_t>& Sector) {
    if (!IsNTFSBootSector(Sector) && !IsFATBootSector(Sector)) return 0;
    // The size is a little-endian 16-bit value: bytes 00 10 give 0x1000, which is 4096.
    return uint32_t{Sector[11]} | uint32_t{Sector[12]} << 8;
}

// An image of a disk with other sectors than it was opened with (an image of
// a 4Kn disk opened as 512) holds volumes whose boot sectors say so: sector 0
// itself without a partition table, else the first FAT or NTFS partition's,
// found at its start counted in that size. The image is then read in that
// size; True when it changed.
bool MatchImageSectorSize(TImageFileDevice& Image, const std::vector<uint8_t>& Sector0) {
    const uint32_t asOpened = Image.BytesPerSec;
    if (!(Image.InfoFlags & 1)) {
        const uint32_t size = BootSectorSectorSize(Sector0);
        return size != 0 && size != asOpened && Image.SetSectorSize(size);
    }
    for (const TPartitionEntry& e : PartitionEntries(Sector0)) {
        if ((!IsFATPartitionType(e.Type) && !IsNTFSPartitionType(e.Type)) || e.Start == 0) continue;
        std::vector<uint8_t> boot;
        // A size is accepted only when the boot sector found by counting in it names that same
        // size. With Start 256 and 4096-byte sectors, the 512 trial looks at byte 131072 and the
        // 4096 trial at byte 1048576, where the boot sector is. The opened size goes first, so a
        // fitting image is left as it was.
        for (const uint32_t size : {asOpened, 512u, 1024u, 2048u, 4096u}) {
            if (!Image.SetSectorSize(size)) continue;
            // ReadSec delivers one sector of the size just set, so the buffer has to follow it.
            boot.assign(size, 0);
            if (Image.ReadSec(1, boot.data(), false, e.Start) && BootSectorSectorSize(boot) == size)
                return size != asOpened;
        }
        // The trials have changed the image's sector size; without this it would stay at the last
        // one accepted.
        Image.SetSectorSize(asOpened);
        return false;  // the first such partition decides
    }
    return false;
}

// Sector 0 of a volume: NTFS by its boot sector, anything else is tried as FAT.
std::string FileSystemFromBootSector(const std::vector<uint8_t>& Sector) {
    return IsNTFSBootSector(Sector) ? "NTFS" : "FAT";
}

}  // namespace

bool IsFATPartitionType(uint8_t Type) {
    return Type == 0x01 || Type == 0x04 || Type == 0x06 || Type == 0x0B || Type == 0x0C || Type == 0x0E;
}
bool IsNTFSPartitionType(uint8_t Type) { return Type == 0x07; }
bool IsExtendedPartitionType(uint8_t Type) { return Type == 0x05 || Type == 0x0F; }

std::string VolumeFileSystemName(std::string_view MountType) {
    std::string t(MountType);
    // Only ASCII letters are raised, so the result does not depend on the locale.
    for (char& c : t)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (t == "VFAT" || t == "MSDOS") return "FAT";
    if (t == "NTFS3") return "NTFS";
    if (t == "ISO9660") return "CDFS";
    return t;
}

TCustomDrive* TDriveList::Add(std::unique_ptr<TCustomDrive> Drive) {
    if (auto* image = dynamic_cast<TImageFileDevice*>(Drive->Device); image && !(image->InfoFlags & 1))
        image->NoDriveDetected = 0;
    // The key must be taken before the move below empties Drive. The stored pointer stays good
    // when FItems grows, because only the unique_ptr moves, not the drive.
    FByPlace.emplace(TPlaceKey{Drive->Device, Drive->PartOfs, Drive->PartSectors}, Drive.get());
    FItems.push_back(std::move(Drive));
    return FItems.back().get();
}

void TDriveList::Clear() {
    // The index goes first, so it never holds pointers to destroyed drives.
    FByPlace.clear();
    FItems.clear();
}

bool TDriveList::HasLostDrives() const {
    return std::any_of(FItems.begin(), FItems.end(), [](const auto& d) {
        return (d->Flags & (dfBootSecFound | dfRebuilt | dfFoundByScan)) != 0;
    });
}

void TDriveList::ClearLostDrives() {
    DebugLog("TDriveList.ClearLostDrives: Removing lost drives from drive list...", 1);
    // This test reads Flags through the index's pointers, so it has to run while FItems still owns
    // the lost drives.
    std::erase_if(FByPlace, [](const auto& e) {
        return (e.second->Flags & (dfBootSecFound | dfRebuilt | dfFoundByScan)) != 0;
    });
    std::erase_if(FItems, [](const auto& d) { return (d->Flags & (dfBootSecFound | dfRebuilt | dfFoundByScan)) != 0; });
}

bool TDriveList::HasDriveOnDevice(const TDevice* Device) const {
    return std::any_of(FItems.begin(), FItems.end(), [Device](const auto& d) { return d->Device == Device; });
}

bool TDriveList::ExistsDriveAt(const TDevice* Device, uint64_t PartOfs) const {
    return std::any_of(FItems.begin(), FItems.end(), [&](const auto& d) {
        return d->Device == Device && !(d->Flags & dfRebuilt) && d->PartOfs == PartOfs;
    });
}

bool TDriveList::DriveExists(const TCustomDrive& Drive) const {
    DebugLogF(1, "TDriveList.DriveExists: dev.name=%s, drv.name=%s", Drive.Device ? Drive.Device->Name : std::string(),
              Drive.Name);
    const auto [from, to] = FByPlace.equal_range(TPlaceKey{Drive.Device, Drive.PartOfs, Drive.PartSectors});
    // The key dates from when the drive was added, so the current fields are compared again. A
    // listed drive whose place changed later is not found under its new place.
    const bool result = std::any_of(from, to, [&](const auto& e) {
        const TCustomDrive* d = e.second;
        return d != &Drive && d->Device == Drive.Device && d->PartOfs == Drive.PartOfs &&
               d->PartSectors == Drive.PartSectors;
    });
    DebugLogF(1, "TDriveList.DriveExists: result=%d", int{result});
    return result;
}

bool TDriveList::AddDriveFromBootSec(TDevice* Device, std::unique_ptr<TCustomDrive>& Drive, uint64_t PosBootSec,
                                     uint64_t PartOfs, uint64_t PartSectors) {
    if (!Drive) return false;
    DebugLogF(1, "TDriveList.AddDriveFromBootSec: dev.name=%s, drv.name=%s, posBootSec=%d, PartOfs=%d, PartSectors=%d",
              Device ? Device->Name : std::string(), Drive->Name, PosBootSec, PartOfs, PartSectors);
    // Flags is replaced, not extended, and the fields set here stay changed when the drive is
    // refused and left with the caller.
    Drive->Flags = dfBootSecFound;
    Drive->Device = Device;
    Drive->PosBootSec = PosBootSec;
    Drive->PartOfs = PartOfs;
    Drive->PartSectors = PartSectors;
    // Mounting comes before the duplicate check because it can correct PartSectors: a scan may
    // pass 0 and still match a listed drive of 2048 sectors.
    const bool mounted = Drive->MountDrive(true, true);
    // Count() is taken before the drive is added, so the fourth drive gets "(3)".
    Drive->Name += " (" + std::to_string(Count()) + ") " + TranslateText("(bootsector found)");
    if (!mounted || DriveExists(*Drive)) return false;
    Add(std::move(Drive));
    return true;
}

void TDriveList::DetectDrives(TDevice* Device) {
    if (!Device) return;
    DebugLog("", 2);
    DebugLog("TDriveList.DetectDrives: " + DashLine, 2);
    DebugLogTimeF(2, "TDriveList.DetectDrives: detect drives on device %s...", Device->Name);
    const bool cdrom = Device->DeviceType == 5;
    std::vector<uint8_t> sector(std::max<size_t>(2048, Device->BytesPerSec));
    // Removable media (Attr exactly 1) are read without the read-error question.
    const auto readFirst = [&] {
        // A CD counts as read without touching sector 0 here; its sector buffer stays zeroed.
        return cdrom || (Device->BytesPerSec > 0 && Device->ReadSec(1, sector.data(), Device->Attr != 1, 0));
    };
    bool read = readFirst();
    if (auto* image = dynamic_cast<TImageFileDevice*>(Device); read && image && MatchImageSectorSize(*image, sector)) {
        // The new sector size may exceed the old buffer, for example 4096 against 2048, so it
        // grows before sector 0 is read again.
        sector.assign(std::max<size_t>(2048, Device->BytesPerSec), 0);
        read = readFirst();
    }
    if (read && (Device->InfoFlags & 1)) {
        DetectPartitions(Device);
    } else if (read && cdrom) {
        auto drive = std::make_unique<TCDFSDrive>();
        drive->Device = Device;
        drive->Name = Device->Name;
        drive->PartOfs = 0;
        drive->PartSectors = Device->TotalSec;
        // Cleared before the mount, so it stays 0 even if that fails; the volume branch below
        // clears it only after a successful mount.
        Device->NoDriveDetected = 0;
        if (drive->MountDrive(false, true)) {
            DebugLogF(2, "TDriveList.DetectDrives: =>> cdfs drive detected: %s, totalsectors %d, infoflags=%d",
                      drive->Name, Device->TotalSec, Device->InfoFlags);
            Add(std::move(drive));
        }
    } else if (read) {
        // The mount table's type wins over the boot sector: a volume listed as ntfs3 is tried as
        // NTFS even if it holds a FAT boot sector.
        std::string fileSystem = KnownVolumeFileSystem(*Device);
        if (fileSystem.empty()) fileSystem = FileSystemFromBootSector(sector);
        std::unique_ptr<TCustomDrive> drive;
        if (fileSystem.find("NTFS") != std::string::npos)
            drive = std::make_unique<TNTFSdrive>();
        else
            drive = std::make_unique<TFATdrive>();
        drive->Device = Device;
        drive->PosBootSec = 0;
        drive->PartOfs = 0;
        drive->PartSectors = Device->TotalSec;
        if (drive->MountDrive(false, true)) {
            Device->NoDriveDetected = 0;
            DebugLogF(2, "TDriveList.DetectDrives: =>> %s drive detected: %s, PartOfs: %d, PartSectors: %d, dev: %s",
                      KindText(*drive), drive->Name, drive->PartOfs, drive->PartSectors, Device->Name);
            Add(std::move(drive));
        }
    }
    DebugLogTimeF(2, "TDriveList.DetectDrives: ...done (detect drives on device %s)", Device->Name);
    DebugLog(DashLine, 2);
    DebugLog("", 2);
}

// Takes ownership, so a drive that fails to mount or is a duplicate is destroyed on return, unlike
// in AddDriveFromBootSec.
bool TDriveList::MountPartition(TDevice* Device, std::unique_ptr<TCustomDrive> Drive, uint64_t Start,
                                uint64_t Sectors) {
    Drive->Device = Device;
    Drive->PosBootSec = Start;
    Drive->PartOfs = Start;
    Drive->PartSectors = Sectors;
    if (!Drive->MountDrive(false, true)) return false;
    if (DriveExists(*Drive)) {
        DebugLogF(1, "TDriveList.DetectPartitions: partition at sector %d is listed already", Start);
        return false;
    }
    DebugLogF(2,
              "TDriveList.DetectPartitions: =>> %s partition detected: %s, PosBootSec: %d, PartOfs: %d, "
              "PartSectors: %d, dev: %s",
              KindText(*Drive), Drive->Name, Drive->PosBootSec, Drive->PartOfs, Drive->PartSectors, Device->Name);
    Add(std::move(Drive));
    return true;
}

void TDriveList::DetectPartitions(TDevice* Device) {
    if (!Device || Device->BytesPerSec < 512) return;
    // Every table sector is read once: a link back to an earlier table ends that branch.
    std::set<uint64_t> tables;
    std::vector<uint8_t> sector(std::max<size_t>(2048, Device->BytesPerSec));
    // Depth-first walk. ExtendedBase is the start of the outermost extended partition, or 0 while
    // still in the table at sector 0.
    const auto walk = [&](auto& self, uint64_t TableLBA, uint64_t ExtendedBase, int Level) -> void {
        // Level 0 is the first table, so at most 20 extended tables are read along one chain; the
        // call at level 21 stops here.
        if (Level > MaxPartitionLevel) {
            DebugLog("TDriveList.DetectPartitions: Error! reclevel > 20 (damaged partition table)", 1);
            return;
        }
        if (!tables.insert(TableLBA).second) {
            DebugLogF(1, "TDriveList.DetectPartitions: partition table at sector %d was read before (damaged partition table)",
                      TableLBA);
            return;
        }
        // A table that cannot be read ends only its own branch, and no read-error question is
        // asked.
        if (!Device->ReadSec(1, sector.data(), false, TableLBA)) return;
        // The entries are copied out because the recursion below reads deeper tables into the same
        // sector buffer.
        const std::vector<TPartitionEntry> entries = PartitionEntries(sector);
        // Volumes of this table are mounted before any link is followed, so they are listed ahead
        // of those in deeper tables.
        for (const TPartitionEntry& e : entries) {
            std::unique_ptr<TCustomDrive> drive;
            if (IsFATPartitionType(e.Type))
                drive = std::make_unique<TFATdrive>();
            else if (IsNTFSPartitionType(e.Type))
                drive = std::make_unique<TNTFSdrive>();
            // A volume's start counts from the table that names it: table 6144 with start 63 gives
            // sector 6207.
            if (drive) MountPartition(Device, std::move(drive), TableLBA + e.Start, e.Sectors);
        }
        for (const TPartitionEntry& e : entries) {
            if (!IsExtendedPartitionType(e.Type)) continue;
            // Links count from ExtendedBase, not from the current table: base 6144 and start 3072
            // lead to the table at 9216, and a link there with start 0 leads back to 6144, where
            // the set of read tables stops it.
            if (ExtendedBase != 0)
                self(self, ExtendedBase + e.Start, ExtendedBase, Level + 1);
            else
                self(self, e.Start, e.Start, Level + 1);
        }
    };
    walk(walk, 0, 0, 0);
}

void TDriveList::dump() const {
    DebugLog("TDriveList.dump: " + DashLine, 1);
    for (const auto& d : FItems) {
        const std::string dev = d->Device ? d->Device->Name : std::string();
        // CDFS drives get their own line with the device's sector total; a drive without a device
        // shows 0 and an empty device name.
        if (dynamic_cast<const TCDFSDrive*>(d.get())) {
            DebugLogF(1, "TDriveList.dump: CDFS drive: %s, TotalSec: %d, dev: %s", d->Name,
                      d->Device ? d->Device->TotalSec : 0, dev);
            continue;
        }
        DebugLogF(1, "TDriveList.dump: %s drive: %s, PartOfs: %d, PartSectors: %d, dev: %s", KindText(*d), d->Name,
                  d->PartOfs, d->PartSectors, dev);
    }
    DebugLog("TDriveList.dump done... " + DashLine, 1);
}

}  // namespace rec
