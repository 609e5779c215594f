/*
 * Mounts an NTFS volume that starts at sector PartOfs of a device and prepares the state that
 * later reads depend on. MountDrive fetches the boot sector, CalcDriveInfo checks it and derives
 * the record, cluster and index sizes, and LoadMFT then brings in the $MFT record through which
 * other records are found. The cluster bitmap and the bad-cluster list come last, because they are
 * read as ordinary file records. Corrections to the boot sector are made in memory, where the
 * later steps pick them up. Sector reads go through ReadSecInto, which checks the buffer, and
 * ReadSec, which adds the partition's offset.
 */
#include "engine/ntfs/ntfs_drive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/devices/device.h"
#include "engine/devices/device_services.h"
#include "engine/ntfs/ntfs_items.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/options.h"
#include "foundation/translation.h"
#include "engine/dialogs/main_form_services.h"

namespace rec {

namespace {

bool OptionIgnoreAllErrors() { return DeviceOptions().IgnoreAllErrors; }
bool OptionMountBadDrives() { return DeviceOptions().MountBadDrives; }
bool OptionUseClusBitmap() { return DeviceOptions().UseClusBitmap; }

void ShowStop(const std::string& Text) { MessageBox(Text, "", MB_OK | MB_ICONERROR); }

}  // namespace

TNTFSdrive::TNTFSdrive() = default;
TNTFSdrive::~TNTFSdrive() = default;

// LBA counts from the start of the volume. A drive flagged dfUnreadable fails here without any
// access to the device.
bool TNTFSdrive::ReadSec(uint32_t Count, void* Buffer, bool ShowDialog, uint64_t LBA) {
    if (Flags & dfUnreadable) return false;
    if (!Device || !Device->ReadSec(Count, Buffer, ShowDialog, PartOfs + LBA)) {
        DebugLogF(1, "TNTFSdrive.ReadSec: error reading sector: %d, count: %d", LBA, Count);
        return false;
    }
    return true;
}

// Checks a request against the buffer before the device writes into it. The size is worked out
// with the device's sector size, not the boot sector's, since that is what a read delivers.
bool TNTFSdrive::ReadSecInto(uint64_t Count, uint8_t* Buffer, uint64_t BufSize, bool ShowDialog, uint64_t LBA) {
    const uint64_t sector = DeviceSectorSize();
    // The limit on Count is tested first, which also keeps the product after it from overflowing.
    if (Count > 0xFFFF || sector == 0 || Count * sector > BufSize) {
        DebugLogF(1, "TNTFSdrive.ReadSec: %d sectors of %d bytes do not fit a buffer of %d bytes; not read", Count,
                  sector, BufSize);
        return false;
    }
    return ReadSec(static_cast<uint32_t>(Count), Buffer, ShowDialog, LBA);
}

// Silent comes before the option: a silent mount declines each correction asked for here, even
// when errors are to be ignored.
bool TNTFSdrive::Ask(bool Silent, const std::string& Question) {
    if (Silent) return false;
    if (OptionIgnoreAllErrors()) return true;
    return MessageBox(Question, "", MB_YESNO | MB_ICONERROR) == IDYES;
}

// Strict decides whether a missing bitmap or bad-cluster list fails the mount. The outcome is
// recorded in dfNotMounted as well as returned.
bool TNTFSdrive::MountDrive(bool Silent, bool Strict) {
    DebugLog("TNTFSdrive.MountDrive: entered...", 1);
    bool result = true;
    // A rebuilt drive keeps the boot sector already in memory; reading the device would overwrite
    // it.
    if (!(Flags & dfRebuilt)) {
        // The device delivers whole sectors, which may be larger than a boot sector, so the read
        // goes into a buffer of its own and only the front part is kept.
        std::vector<uint8_t> sec(std::max<size_t>(BootSectorSize, DeviceSectorSize()));
        if (!ReadSecInto(1, sec.data(), sec.size(), !Silent, 0)) result = false;
        else std::memcpy(BootSector.data(), sec.data(), BootSectorSize);
    }
    if (result) {
        const bool geometry = CalcDriveInfo(Silent);
        // Done whether or not the geometry is usable, so the root items exist for a drive that
        // fails to mount too.
        CreateRootItems();
        result = geometry;
        if (geometry) {
            if (OptionUseClusBitmap()) {
                ReadBitmap();
                result = !Bitmap.empty();
            }
            if (result) {
                ReadBadClus();
                result = static_cast<bool>(BadClusAttr);
            }
            // On a device cut short those records may lie past its end: the
            // drive is mounted with what the device holds.
            const uint64_t volume = Boot().TotalSectors;
            if (!result && Device && PartOfs + volume > Device->TotalSec) {
                DebugLogF(1, "TNTFSdrive.MountDrive: %s lies partly past the device's end; mounted with what it holds",
                          Name);
                result = true;
            }
            // This leniency lies inside the geometry branch: a drive whose sizes or $MFT are
            // unusable stays unmounted whatever Strict and the option say.
            if (!Strict || OptionMountBadDrives()) result = true;
        }
    }
    if (result) Flags &= ~dfNotMounted;
    else Flags |= dfNotMounted;
    DebugLog("TNTFSdrive.MountDrive: done", 1);
    return result;
}

// Works on a copy of the boot sector's fields, in an order where each check relies on the ones
// before. The size members are set after the checks, so a refused correction leaves them at their
// former values. LoadMFT and the volume record need those sizes and therefore come last.
bool TNTFSdrive::CalcDriveInfo(bool Silent) {
    try {
        TNtfsBootSector b = Boot();
        DebugLogF(1, "TNTFSdrive.CalcDriveInfo: entered for NTFS drive %s --------------", Name);
        DebugLogF(1, "TNTFSdrive.CalcDriveInfo: bootb.SectorsPerCluster: %d (typ. 8)", b.SectorsPerCluster);
        DebugLogF(1, "TNTFSdrive.CalcDriveInfo: bootb.ClustersPerFileRecord: %d (typ. 246=$F6)", b.ClustersPerFileRecord);
        DebugLogF(1, "TNTFSdrive.CalcDriveInfo: bootb.MetaMFTStartLcn: %d", b.MetaMFTStartLcn);
        DebugLogF(1, "TNTFSdrive.CalcDriveInfo: bootb.TotalSectors: %d", b.TotalSectors);
        DebugLogF(1, "TNTFSdrive.CalcDriveInfo: bootb.BytesPerSector: %d (typ. 512)", b.BytesPerSector);
        // Each correction must be written back to BootSector, because the read methods ask Boot()
        // for fields such as SectorsPerCluster instead of using this copy.
        auto store = [&] { StoreBootSector(b, BootSector); };

        // The volume is read in the device's sectors: a volume that gives another
        // size is only taken on a device of 512-byte sectors, by the correction below.
        const uint32_t deviceSector = DeviceSectorSize();
        if (deviceSector > 512 && b.BytesPerSector != deviceSector) {
            DebugLogF(1,
                      "TNTFSdrive.CalcDriveInfo: the volume gives %d bytes per sector, its device reads %d; the drive "
                      "is not mounted",
                      b.BytesPerSector, deviceSector);
            return false;
        }
        if (b.BytesPerSector != 512 && b.BytesPerSector != deviceSector) {
            const std::string q = TranslateText(
                "NTFS file system error: BytesPerSector has incorrect size (%d).\nTry to correct failure in memory?");
            if (!Ask(Silent, FormatUntrusted(q, "NTFS file system error: BytesPerSector has incorrect size (%d).\nTry to correct failure in memory?", b.BytesPerSector)))
                return false;
            b.BytesPerSector = 512;
            store();
            DebugLogF(1, "TNTFSdrive.CalcDriveInfo: bootb.BytesPerSector corrected: %d", b.BytesPerSector);
        }
        // An unknown partition size is taken from the boot sector. If that value is zero, or
        // negative when seen as signed, the rest of the device from PartOfs on is used.
        if (PartSectors == 0) {
            PartSectors = b.TotalSectors;
            if (static_cast<int64_t>(PartSectors) <= 0 && Device && Device->TotalSec > PartOfs)
                PartSectors = Device->TotalSec - PartOfs;
        }
        const uint8_t spc = b.SectorsPerCluster;
        // The bit test leaves zero only for powers of two: 8 & 7 is 0, while 12 & 11 is 8 and is
        // refused.
        if (spc == 0 || (spc & (spc - 1)) != 0) {
            const char* en =
                "NTFS file system error: SectorsPerCluster has incorrect size (%d).\nTry to correct failure in memory?";
            if (!Ask(Silent, FormatUntrusted(TranslateText(en), en, spc))) return false;
            b.SectorsPerCluster = 8;
            store();
            DebugLogF(1, "TNTFSdrive.CalcDriveInfo: bootb.SectorsPerCluster corrected: %d", b.SectorsPerCluster);
        }
        DebugLogF(1, "TNTFSdrive.CalcDriveInfo: BytesPerSector= %d", b.BytesPerSector);
        DebugLogF(1, "TNTFSdrive.CalcDriveInfo: SectorsPerCluster= %d", b.SectorsPerCluster);
        const uint64_t clusterBytes = uint64_t(b.SectorsPerCluster) * b.BytesPerSector;

        uint64_t bpfr;
        // Values from 128 up are negative numbers in one byte and give the size as a power of two:
        // 246 stands for -10, so the record has 2^10 = 1024 bytes. Smaller values count clusters.
        // Exponents above 12 are replaced by the usual 1024 bytes.
        if (b.ClustersPerFileRecord >= 128) {
            const uint32_t e = 256u - b.ClustersPerFileRecord;
            bpfr = e < 13 ? (1ull << e) : 1024;
        } else {
            bpfr = uint64_t(b.ClustersPerFileRecord) * clusterBytes;
        }
        uint64_t bpib;
        // The same encoding for index blocks: 244 stands for -12 and gives 4096 bytes. An exponent
        // above 16 falls back to one cluster.
        if (b.ClustersPerIndexBlock >= 128) {
            const uint32_t e = 256u - b.ClustersPerIndexBlock;
            bpib = e > 16 ? clusterBytes : (1ull << e);
        } else {
            bpib = uint64_t(b.ClustersPerIndexBlock) * clusterBytes;
        }
        DebugLogF(1, "TNTFSdrive.CalcDriveInfo: BytesPerFileRecord= %d (typ. 1024)", bpfr);
        DebugLogF(1, "TNTFSdrive.CalcDriveInfo: BytesPerIndexBlock= %d (typ. 4096)", bpib);
        // A record size the reader cannot hold is as wrong as none.
        if (bpfr < MinFileRecordBytes || bpfr > MaxFileRecordBytes) {
            const char* en =
                "NTFS file system error: BytesPerFileRecord has incorrect size (%d).\nTry to correct failure in memory?";
            if (!Ask(Silent, FormatUntrusted(TranslateText(en), en, bpfr))) return false;
            bpfr = 1024;
            // 0xF6 is 246, the encoded form of 1024 bytes, so the stored field agrees with bpfr.
            b.ClustersPerFileRecord = 0xF6;
            store();
            DebugLogF(1, "TNTFSdrive.CalcDriveInfo: BytesPerFileRecord corrected: %d", bpfr);
        }
        // Unlike the other sizes this one is replaced without a question, so a silent mount gets
        // the correction too.
        if (bpib == 0) {
            if (!Silent) {
                const char* en = "NTFS file system error: BytesPerIndexBlock has incorrect size (%d). Correcting size.";
                MessageBox(FormatUntrusted(TranslateText(en), en, bpib), "", MB_OK | MB_ICONERROR);
            }
            bpib = clusterBytes;
        }
        // Up to 2048 sectors less than the partition are accepted. The comparison is signed
        // because a partition of 1000 sectors gives -1048, which would be a huge number if
        // unsigned. Declining this correction does not end the mount.
        if (b.TotalSectors == 0 || static_cast<int64_t>(b.TotalSectors) < static_cast<int64_t>(PartSectors) - 2048) {
            const char* en =
                "NTFS file system error: bootb.TotalSectors (%d) < PartSectors-2048 (%d).\nTry to correct failure in memory?";
            if (Ask(Silent, FormatUntrusted(TranslateText(en), en, b.TotalSectors, PartSectors - 2048))) {
                b.TotalSectors = PartSectors;
                store();
                DebugLogF(1, "TNTFSdrive.CalcDriveInfo: bootb.TotalSectors corrected to PartSectors: %d", b.TotalSectors);
            }
        }
        const uint64_t devTotal = Device ? Device->TotalSec : 0;
        // With PartOfs 2048, a device of 100000 sectors and a volume of 200000, the device holds
        // 97952 of the volume's sectors and the mount goes on.
        if (b.TotalSectors > devTotal && devTotal > PartOfs && PartOfs + b.TotalSectors > devTotal) {
            // A device cut short (a truncated image): the volume keeps its
            // size, and what lies past the device's end cannot be read.
            DebugLogF(1,
                      "TNTFSdrive.CalcDriveInfo: the boot sector counts %d sectors, the device holds %d of them; "
                      "files in the others cannot be read",
                      b.TotalSectors, devTotal - PartOfs);
        } else if (b.TotalSectors > devTotal) {
            const char* en =
                "NTFS file system error: bootb.TotalSectors (%d) > dev.TotalSec (%d).\n Try to correct failure in memory?";
            if (!Ask(Silent, FormatUntrusted(TranslateText(en), en, b.TotalSectors, devTotal))) return false;
            b.TotalSectors = devTotal;
            store();
            DebugLogF(1, "TNTFSdrive.CalcDriveInfo: bootb.TotalSectors corrected to dev.Totalsec: %d", b.TotalSectors);
        }

        BytesPerFileRecord = static_cast<uint32_t>(bpfr);
        BytesPerIndexBlock = static_cast<uint32_t>(bpib);
        // Sectors behind the last full cluster are dropped by the division and do not count as a
        // cluster.
        CountOfClusters = b.TotalSectors / b.SectorsPerCluster;
        BytesPerCluster = static_cast<uint32_t>(clusterBytes);
        // A record or block smaller than a sector is read as the one sector that holds it.
        SecPerFileRecord = static_cast<uint16_t>(std::max<uint32_t>(1, BytesPerFileRecord / b.BytesPerSector));
        // At least one, since a record smaller than a cluster still needs a cluster read.
        ClusPerFileRecord = static_cast<uint16_t>(std::max(1, SecPerFileRecord / b.SectorsPerCluster));
        SecPerIndexBlock =
            static_cast<uint16_t>(std::clamp<uint64_t>(BytesPerIndexBlock / b.BytesPerSector, 1, 0xFFFF));
        ClusPerIndexBlock = static_cast<uint16_t>(std::max(1, SecPerIndexBlock / b.SectorsPerCluster));
        DebugLogF(1, "TNTFSdrive.CalcDriveInfo: SecPerFileRecord: %d", SecPerFileRecord);
        DebugLogF(1, "TNTFSdrive.CalcDriveInfo: ClusPerFileRecord: %d", ClusPerFileRecord);
        DebugLogF(1, "TNTFSdrive.CalcDriveInfo: SecPerIndexBlock: %d", SecPerIndexBlock);
        DebugLogF(1, "TNTFSdrive.CalcDriveInfo: ClusPerIndexBlock: %d", ClusPerIndexBlock);
        // Sized here because the cluster size is now final; BlockReadAttribute refuses to read
        // with a ClusterBuffer shorter than one cluster.
        ClusterBuffer.assign(BytesPerCluster, 0);
        RecordBuffer.assign(BytesPerFileRecord, 0);
        // Counted from the start of the device, and one past the volume's last sector.
        EndSector = PartOfs + b.TotalSectors;
        DebugLogF(1,
                  "TNTFSdrive.CalcDriveInfo: CountOfClustes: %d, BytesPerClus: %d, SecPerFileRecord: %d, "
                  "SecPerIndexBlock: %d, ClusPerIndexBlock: %d",
                  CountOfClusters, BytesPerCluster, SecPerFileRecord, SecPerIndexBlock, ClusPerIndexBlock);

        const bool mft = LoadMFT(Silent);
        DebugLogF(1, "TNTFSdrive.CalcDriveInfo: LoadMFT=%d (1 if properly loaded)", mft ? 1 : 0);
        if (!mft) return false;

        TRecordBuffer vol = NewRecordBuffer();
        // Record 3 is $Volume. Its name and version are extras: if the record or an attribute is
        // missing, the drive is still accepted.
        if (ReadFileRecord(3, vol.data(), 0)) {
            const TNtfsAttr nameAttr = FindAttributeInRecord(vol, AttrVolumeName, 0, u"");
            if (nameAttr) {
                DebugLog("TNTFSdrive.CalcDriveInfo: Attribute \"VolumeName\" found...", 1);
                const TBytes v = nameAttr.Value();
                std::u16string n(v.size() / 2, u'\0');
                // The name is stored as UTF-16 with the low byte first. An odd last byte is left
                // out, because n has half as many elements as there are bytes.
                for (size_t i = 0; i < n.size(); ++i) n[i] = static_cast<char16_t>(v[2 * i] | (v[2 * i + 1] << 8));
                Name = NameToUtf8(n);
                DebugLogF(1, "TNTFSdrive.CalcDriveInfo: VolumeName is: %s", Name);
            }
            const TNtfsAttr infoAttr = FindAttributeInRecord(vol, AttrVolumeInformation, 0, u"");
            if (infoAttr) {
                DebugLog("TNTFSdrive.CalcDriveInfo: Attribute \"VolumeInformation\" found... (TNTFSdrive.MountDrive)", 1);
                uint8_t info[256] = {};
                TVolumeInformation vi;
                // Limited to the local buffer, so a damaged length cannot make the read exceed it.
                const uint64_t n = std::min<uint64_t>(AttrDataSize(infoAttr), sizeof info);
                if (BlockReadAttribute(vol, infoAttr, false, false, n, 0, sizeof info, info) > 0 &&
                    ParseVolumeInformation(TBytes(info, n), vi)) {
                    DebugLogF(1, "TNTFSdrive.CalcDriveInfo: Volume MajorVersion: %d, MinorVersion: %d, flags: %d (TNTFSdrive.MountDrive)",
                              vi.MajorVersion, vi.MinorVersion, vi.Flags);
                    if (vi.Dirty()) {
                        DebugLog("TNTFSdrive.CalcDriveInfo: Dirty flag set. Run chkdsk /f or restart Windows to fix this problem.", 1);
                        if (!Silent) {
                            const char* en = "NTFS dirty flag set on %s. Run chkdsk /f or restart Windows to fix this problem.";
                            MessageBox(FormatUntrusted(TranslateText(en), en, Name), "", MB_OK | MB_ICONERROR);
                        }
                    }
                }
            }
        }
        DebugLog("TNTFSdrive.CalcDriveInfo: done-----------------------------", 1);
        return true;
    } catch (const std::exception& e) {
        DebugLogF(1, "TNTFSdrive.CalcDriveInfo: EXCEPTION occured: %s at address: %p", e.what(), nullptr);
        return false;
    }
}

// Fills MFTRecord0, on which every lookup of a record by number depends. The size members must be
// set before, as they determine how much is read and how much of it is kept.
bool TNTFSdrive::LoadMFT(bool Silent) {
    try {
        DebugLog("TNTFSdrive.LoadMFT: entered...", 1);
        const TNtfsBootSector b = Boot();
        // The kept runs and window belong to the MFT loaded before and are dropped before the new
        // one is read.
        FMftWindow = {};
        FMftRuns = {};
        // Large enough for the sectors read as well as for the record; on large-sector devices the
        // surplus is cut off after the read.
        MFTRecord0.assign(std::max<size_t>(BytesPerFileRecord, uint64_t(SecPerFileRecord) * DeviceSectorSize()), 0);
        uint64_t sector = 0;
        // The start cluster is an unchecked 64-bit value from the boot sector, so its product with
        // the cluster size may overflow. That is treated like a failed read.
        if (__builtin_mul_overflow(b.MetaMFTStartLcn, uint64_t(b.SectorsPerCluster), &sector) ||
            !ReadSecInto(SecPerFileRecord, MFTRecord0.data(), MFTRecord0.size(), true, sector)) {
            MFTRecord0.assign(BytesPerFileRecord, 0);
            return false;
        }
        MFTRecord0.resize(BytesPerFileRecord);
        DebugLog("TNTFSdrive.LoadMFT: Fixing up sequence array...", 1);
        // NTFS replaces the last two bytes of each protected stride with a check number and keeps
        // the real ones in the record's header. They must be put back before the record is
        // interpreted.
        ApplyFixups(MFTRecord0, BytesPerFileRecord);
        DebugLog("TNTFSdrive.LoadMFT: ...............MFT loaded...", 1);
        // The mirror holds a copy of the MFT's first records for the case
        // that they are overwritten: its $MFT gives the same runs.
        if (!IsFileRecord(MFTRecord0) && b.MFTMirrStartLcn != b.MetaMFTStartLcn) {
            std::vector<uint8_t> copy(std::max<size_t>(BytesPerFileRecord, uint64_t(SecPerFileRecord) * DeviceSectorSize()), 0);
            uint64_t mirror = 0;
            // Read without a dialog: this is a second attempt, and its failure ends in the message
            // below anyway.
            if (!__builtin_mul_overflow(b.MFTMirrStartLcn, uint64_t(b.SectorsPerCluster), &mirror) &&
                ReadSecInto(SecPerFileRecord, copy.data(), copy.size(), false, mirror)) {
                copy.resize(BytesPerFileRecord);
                ApplyFixups(copy, BytesPerFileRecord);
                if (IsFileRecord(copy)) {
                    DebugLogF(1, "TNTFSdrive.LoadMFT: the $MFT record at LCN %d is no record; using its copy in $MFTMirr at LCN %d",
                              b.MetaMFTStartLcn, b.MFTMirrStartLcn);
                    MFTRecord0 = std::move(copy);
                }
            }
        }
        if (!IsFileRecord(MFTRecord0)) {
            if (!Silent) ShowStop(TranslateText("NTFS file system error: system file ($MFT) is not valid."));
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        DebugLogF(1, "TNTFSdrive.LoadMFT: EXCEPTION occured: %s at address: %p", e.what(), nullptr);
        return false;
    }
}

// Loads the volume's cluster bitmap for ClusterInUse. Bitmap is emptied first and filled only by a
// complete, plausible read, so an empty Bitmap is the sign of failure that MountDrive checks.
void TNTFSdrive::ReadBitmap() {
    try {
        DebugLog("TNTFSdrive.ReadBitmap: entered, reading $Bitmap into memory...", 1);
        Bitmap.clear();
        TRecordBuffer rec = NewRecordBuffer();
        if (ReadFileRecord(6, rec.data(), 0)) {
            TRecordBuffer ext = NewRecordBuffer();
            const TNtfsAttr data = FindAttribute(rec, AttrData, 0, 0, ext, 0, u"");
            const uint64_t size = AttrDataSize(data);
            const double bits = static_cast<double>(size) * 8.0;
            const double clusters = static_cast<double>(CountOfClusters);
            // The bitmap has one bit per cluster, so the two counts must agree within about a
            // tenth either way. For 1000000 clusters, 125000 bytes fit exactly, while 100000 bytes
            // give 800000 bits, fall short of 900000 and are rejected. This also weeds out a wrong
            // record before memory is reserved for it.
            if (data && size > 0 && clusters >= 0.9 * bits && bits >= Round(0.9 * clusters) &&
                size <= MaxWholeAttributeBytes) {
                std::vector<uint8_t> map(size, 0);
                // A partial read is discarded, since its missing part would show clusters as free.
                if (BlockReadAttribute(rec, data, false, false, size, 0, size, map.data()) == size) Bitmap = std::move(map);
            }
        }
        DebugLog("TNTFSdrive.ReadBitmap: done", 1);
    } catch (const std::exception& e) {
        Bitmap.clear();
        DebugLogF(1, "TNTFSdrive.ReadBitmap: EXCEPTION occured: %s at address: %p", e.what(), nullptr);
    }
}

// Loads the list that ReadLCN consults before each read. Without a usable record 8, $BadClus, the
// attribute and the runs stay empty and reads go unfiltered.
void TNTFSdrive::ReadBadClus() {
    try {
        DebugLog("TNTFSdrive.ReadBadClus: entered, checking for $BadClus...", 1);
        // The two buffers are members because BadClusAttr is taken from one of them and is kept
        // after this call.
        BadClusRecord = NewRecordBuffer();
        ExtRecordBuffer = NewRecordBuffer();
        BadClusAttr = {};
        // Cleared before the first read, so the records below are not filtered through the list of
        // an earlier mount.
        FBadRuns.clear();
        if (!ReadFileRecord(8, BadClusRecord.data(), 0)) return;
        const TNtfsAttr a = FindAttribute(BadClusRecord, AttrData, 0, 0, ExtRecordBuffer, 0, NameBad);
        if (!a || !a.NonResident()) return;
        // Resolved into a local list, because resolving can read further records through ReadLCN;
        // those reads must not meet a half-built list.
        TResolvedRuns runs;
        ResolveRuns(BadClusRecord, AttrData, NameBad, runs);
        FBadRuns = std::move(runs);
        BadClusAttr = a;
        DebugLog("TNTFSdrive.ReadBadClus: done", 1);
    } catch (const std::exception& e) {
        BadClusAttr = {};
        DebugLogF(1, "TNTFSdrive.ReadBadClus: EXCEPTION occured: %s at address: %p", e.what(), nullptr);
    }
}

// Copies the geometry and the $MFT record, which is enough to read files through the copy. The
// bitmap and the bad-cluster list are not taken over: they stay empty until ReadBitmap and
// ReadBadClus run on the copy.
void TNTFSdrive::Assign(TCustomDrive* Other) {
    TCustomDrive::Assign(Other);
    auto* o = dynamic_cast<TNTFSdrive*>(Other);
    // Assigning a drive to itself has to end here, or the lines below would throw away its own
    // bitmap and bad-cluster list.
    if (!o || o == this) return;
    SkipBadClus = o->SkipBadClus;
    BytesPerFileRecord = o->BytesPerFileRecord;
    SecPerFileRecord = o->SecPerFileRecord;
    ClusPerFileRecord = o->ClusPerFileRecord;
    BytesPerIndexBlock = o->BytesPerIndexBlock;
    SecPerIndexBlock = o->SecPerIndexBlock;
    ClusPerIndexBlock = o->ClusPerIndexBlock;
    BootSector = o->BootSector;
    BytesPerCluster = o->BytesPerCluster;
    CountOfClusters = o->CountOfClusters;
    EndSector = o->EndSector;
    MFTRecord0 = o->MFTRecord0;
    // The copy reads with buffers of its own.
    ClusterBuffer.assign(BytesPerCluster, 0);
    RecordBuffer.assign(BytesPerFileRecord, 0);
    Bitmap.clear();
    // An attribute refers to a record buffer, and the copy does not take over the other drive's
    // buffers, so it starts without one.
    BadClusAttr = {};
    FBadRuns.clear();
}

}  // namespace rec
