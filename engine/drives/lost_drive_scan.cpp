/*
 * Searches a sector device for volumes that a drive list does not hold yet and adds them to that
 * list. The quick scan steps through likely start sectors and tests each as a partition table,
 * then as a boot sector; a table found there changes the next step. The full scan reads a range in
 * blocks with a look-ahead, tests each sector as a boot sector and passes it to up to three
 * analysers, which are started before the first read and stopped after the last. The adapters
 * connect the analysers to the same drive list, so that list has to outlive them. Boot sector
 * drives enter the list during the scan, and stopping the analysers may add more.
 */
#include "engine/drives/lost_drive_scan.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "engine/devices/device.h"
#include "engine/devices/device_services.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/drives/drive_list.h"
#include "engine/fat/fat_analyser.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_structures.h"
#include "engine/ntfs/ntfs_analyser.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/raw/raw_analyser.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/options.h"
#include "foundation/translation.h"

namespace rec {

namespace {

const std::string Dashes(60, '-');

// An NTFS drive that starts where a listed NTFS drive of its device starts
// and finds its MFT at the same cluster shows what that one shows (a boot
// sector's count leaves out the backup boot sector at the volume's end).
bool ReadsAsListed(const TDriveList& Drives, const TCustomDrive& D) {
    // Drives of other file systems are never matched here; for them DriveExists alone decides.
    const auto* n = dynamic_cast<const TNTFSdrive*>(&D);
    if (!n) return false;
    const TNtfsBootSector own = n->Boot();
    for (int i = 0; i < Drives.Count(); ++i) {
        const auto* l = dynamic_cast<const TNTFSdrive*>(Drives.Items(i));
        // Passes over the drive itself, in case it is already listed, and those on another device
        // or with another start.
        if (!l || l == n || l->Device != n->Device || l->PartOfs != n->PartOfs) continue;
        const TNtfsBootSector listed = l->Boot();
        // The MFT start is counted in clusters, so it names the same place only if the cluster
        // size agrees: cluster 4 is sector 32 with 8 sectors per cluster, but sector 4 with one.
        if (listed.MetaMFTStartLcn == own.MetaMFTStartLcn && listed.SectorsPerCluster == own.SectorsPerCluster)
            return true;
    }
    return false;
}

// The FAT, NTFS and signature analysers behind the scan's interface. They
// differ in how they start and stop and in what they ask of the drive list.
template <typename TAnalyser>
class TScanAdapter : public TSectorAnalyser {
public:
    // Each requires test sets a hook only if the analyser type has that member, so one template
    // serves all three. The hooks keep a reference to Drives, which must live as long as the
    // adapter.
    explicit TScanAdapter(TDriveList& Drives) {
        A.OnAddDrive = [&Drives](std::unique_ptr<TCustomDrive> D) { Drives.Add(std::move(D)); };
        if constexpr (requires { A.DriveCount; }) A.DriveCount = [&Drives] { return Drives.Count(); };
        // The second test catches an NTFS drive that DriveExists does not match but whose MFT
        // starts at the same cluster as a listed one's.
        if constexpr (requires { A.DriveListed; })
            A.DriveListed = [&Drives](const TCustomDrive& D) { return Drives.DriveExists(D) || ReadsAsListed(Drives, D); };
        if constexpr (requires { A.ListedDrives; })
            A.ListedDrives = [&Drives] {
                std::vector<const TCustomDrive*> all;
                for (int i = 0; i < Drives.Count(); ++i) all.push_back(Drives.Items(i));
                return all;
            };
    }
    void Start(TDevice& Device, uint32_t& LookAheadBytes) override {
        // Stays 0 for an analyser whose start takes only the device; FindLostDrives then uses its
        // own least look-ahead.
        LookAheadBytes = 0;
        if constexpr (requires { A.AnalyseSecStart(&Device, LookAheadBytes); })
            A.AnalyseSecStart(&Device, LookAheadBytes);
        else
            A.AnalyseSecStart(&Device);
    }
    void Sector(TDevice& Device, uint64_t Sector, const uint8_t* Buffer, uint32_t Available) override {
        A.AnalyseSec(&Device, Sector, Buffer, Available);
    }
    void Stop(TStatusDialog* Status) override {
        // The signature analyser's stop takes whether to add its drive.
        if constexpr (std::is_same_v<TAnalyser, TRawAnalyser>) A.AnalyseSecStop(true);
        else A.AnalyseSecStop(Status);
    }
    uint64_t DrivesFound() const override { return A.DrivesAdded; }
    uint64_t FoldersFound() const override { return A.DirCount; }
    uint64_t FilesFound() const override { return A.FileCount; }
    TAnalyser A;
};

// Sectors per cylinder: heads times sectors per track where the device gives
// its heads, else its size over its cylinders; 0 without a geometry.
uint64_t SectorsPerCylinder(const TDevice& Device) {
    // With 255 heads and 63 sectors per track this gives 16065. Without heads, 48195 sectors over
    // 3 cylinders give the same.
    if (Device.Heads != 0 && Device.SectorsPerTrack != 0) return uint64_t(Device.Heads) * Device.SectorsPerTrack;
    return Device.TracksPerHead ? Device.TotalSec / Device.TracksPerHead : 0;
}

// The next sector the quick scan tests after P.
uint64_t NextCandidate(uint64_t P, uint64_t SecPerTrack, uint64_t SecPerCyl, bool AfterTable) {
    // Every branch returns a sector above P, which the quick scan's loop needs to end. With 63
    // sectors per track, 0 leads to 63 and 63 leads to 2048.
    if (SecPerTrack != 0 && P < SecPerTrack) return SecPerTrack;
    // A logical drive may begin one track after its table: a table at 16065 leads to 16128, which
    // no multiple of 2048 or of a cylinder would reach.
    if (AfterTable && SecPerTrack != 0) return P + SecPerTrack;
    uint64_t next = (P / 2048 + 1) * 2048;
    // The nearer of the two boundaries wins: from 14336 the next multiple of 2048 is 16384, but a
    // cylinder of 16065 sectors comes first.
    if (SecPerCyl != 0) next = std::min(next, (P / SecPerCyl + 1) * SecPerCyl);
    return next;
}

// Tests Sector's bytes as an NTFS, then a FAT boot sector and adds the drive
// it describes unless one of the list starts there. The drive added, or null.
TCustomDrive* AddBootSectorDrive(TDevice& Device, TDriveList& Drives, uint64_t Sector, const uint8_t* Bytes,
                                 const char* Origin) {
    // At least 512 bytes must be readable at Bytes, whatever the device's sector size.
    const std::span<const uint8_t> s(Bytes, 512);
    const bool ntfs = TNTFSanalyser::IsNTFSBootSector(s);
    if (!ntfs && !IsFATBootSector(s)) return nullptr;
    DebugLogF(1, "%s: Boot sector found at sector %d", Origin, Sector);
    // Keeps a volume from being listed twice when its partition was known before or a scan is
    // repeated. Null therefore does not mean that no boot sector was there.
    if (Drives.ExistsDriveAt(&Device, Sector)) return nullptr;
    std::unique_ptr<TCustomDrive> drive;
    if (ntfs) drive = std::make_unique<TNTFSdrive>();
    else drive = std::make_unique<TFATdrive>();
    if (!Drives.AddDriveFromBootSec(&Device, drive, Sector, Sector, 0)) return nullptr;
    // Relies on AddDriveFromBootSec putting the new drive at the end of the list.
    return Drives.Items(Drives.Count() - 1);
}

std::string DrivesText(uint64_t N) { return FormatUntrusted(TranslateText("Drives found: %d"), "Drives found: %d", N); }
std::string SectorText(uint64_t At, uint64_t End) {
    return FormatUntrusted(TranslateText("Physical sector %d of %d"), "Physical sector %d of %d", At, End);
}

}  // namespace

// The analysers refer to Drives until they are destroyed, so the list must outlive the returned
// set.
TScanAnalysers StandardScanAnalysers(TDriveList& Drives) {
    TScanAnalysers a;
    a.Fat = std::make_unique<TScanAdapter<TFATAnalyser>>(Drives);
    a.Ntfs = std::make_unique<TScanAdapter<TNTFSanalyser>>(Drives);
    a.Raw = std::make_unique<TScanAdapter<TRawAnalyser>>(Drives);
    return a;
}

// Both kinds of sector carry the 55 AA signature, so the entries themselves have to look right.
// One entry in use that breaks a rule refuses the whole sector.
bool IsPartitionTableSector(const TDevice& Device, std::span<const uint8_t> Sector) {
    if (Sector.size() < 512 || Sector[510] != 0x55 || Sector[511] != 0xAA) return false;
    const uint64_t perCylinder = SectorsPerCylinder(Device);
    uint64_t sum = 0;
    // The four entries of 16 bytes start at 446, 462, 478 and 494.
    for (size_t at = 446; at <= 494; at += 16) {
        // Type 0 marks an unused entry, whose other bytes are not looked at.
        if (Sector[at + 4] == 0) continue;
        // Put together from the lowest byte up, so the result does not depend on the host's byte
        // order; 3F 00 00 00 gives 63.
        const uint64_t start = uint64_t(Sector[at + 8]) | uint64_t(Sector[at + 9]) << 8 |
                               uint64_t(Sector[at + 10]) << 16 | uint64_t(Sector[at + 11]) << 24;
        const uint64_t count = uint64_t(Sector[at + 12]) | uint64_t(Sector[at + 13]) << 8 |
                               uint64_t(Sector[at + 14]) << 16 | uint64_t(Sector[at + 15]) << 24;
        // A boot flag that is set refuses the sector, so a main table with an active partition
        // does not pass.
        if (Sector[at] != 0) return false;
        // Without a geometry no start is on a cylinder boundary.
        if (perCylinder == 0) return false;
        // The start must lie on a cylinder boundary or one track behind it. With 16065 sectors per
        // cylinder and 63 per track a start of 63 passes, while 2048 does not.
        const uint64_t mod = start % perCylinder;
        if (mod != 0 && mod != Device.SectorsPerTrack) return false;
        // The low six bits of the third byte are the starting sector and the second byte is the
        // starting head; neither may be above 1.
        if ((Sector[at + 2] & 0x3F) > 1 || Sector[at + 1] > 1) return false;
        sum += count;
    }
    // A sum of 0 means that no entry in use has any sectors. Four 32-bit counts cannot overflow
    // the 64-bit sum.
    return sum > 0 && sum <= Device.TotalSec;
}

// Reads one sector at each candidate position and returns the number of boot sector drives added.
// A sector that does not read is passed over.
int FindLostDrivesQuick(TDevice& Device, TDriveList& Drives, uint64_t StartSec, uint64_t EndSec) {
    DebugLogF(1, "TDevice.FindLostDrivesQuick: entered - scanning on %s, %d sectors", Device.Name, Device.TotalSec);
    if (Device.TotalSec > 0 && EndSec >= Device.TotalSec) EndSec = Device.TotalSec - 1;
    // EndSec is inclusive, yet a range of a single sector is refused as well.
    if (Device.TotalSec == 0 || EndSec <= StartSec || Device.BytesPerSec == 0) {
        DebugLog("TDevice.FindLostDrivesQuick: endsec<=startsec => error, exiting", 1);
        return 0;
    }
    // Never under 512 bytes, because the boot sector test looks at that many even on a device with
    // smaller sectors.
    std::vector<uint8_t> sector(std::max<size_t>(512, Device.BytesPerSec));
    TCacheSwitch cache(&Device, false);
    const uint64_t perCyl = SectorsPerCylinder(Device);
    DebugLogF(1, "TDevice.FindLostDrivesQuick: secPercyl=%d, totalsec=%d, secPerTrack=%d, tracksPerHead=%d", perCyl,
              Device.TotalSec, Device.SectorsPerTrack, Device.TracksPerHead);
    TStatusDialog* status = StatusDialog;
    if (status) {
        status->Total = EndSec - StartSec + 1;
        status->Step = 1;
        status->UpdateInterval = 500;
        status->Start(TranslateText("Find logical drives - Please wait..."), "", "", "", "", true, true, true);
    }
    int found = 0;
    bool cancelled = false;
    // StartSec itself is not tested; the first read is at the candidate after it, such as 63 for a
    // start of 0.
    uint64_t p = NextCandidate(StartSec, Device.SectorsPerTrack, perCyl, false);
    while (p <= EndSec) {
        bool table = false;
        if (Device.ReadSec(1, sector.data(), true, p)) {
            // Tested first, so a sector taken for a table is not also tried as a boot sector.
            if (IsPartitionTableSector(Device, sector)) {
                DebugLogF(1, "TDevice.FindLostDrivesQuick: EPBR found at sector %d", p);
                table = true;
            } else if (TCustomDrive* d = AddBootSectorDrive(Device, Drives, p, sector.data(),
                                                            "TDevice.FindLostDrivesQuick")) {
                ++found;
                DebugLogF(1, "TDevice.FindLostDrivesQuick: Boot sector added: %s, PartSectors: %d", d->Name,
                          d->PartSectors);
            }
        }
        const uint64_t next = NextCandidate(p, Device.SectorsPerTrack, perCyl, table);
        if (status) {
            // The total counts sectors, so the bar moves by the distance skipped: 1985 for the
            // step from 63 to 2048.
            status->Advance(next - p);
            if (status->NeedsRefresh()) {
                status->SetTexts("", DrivesText(found), SectorText(p, EndSec), "", "");
                ProcessMainFormMessages();
            }
            if (status->Cancelled) {
                cancelled = true;
                break;
            }
        }
        p = next;
    }
    if (cancelled) DebugLogF(1, "TDevice.FindLostDrivesQuick: User Canceled at sector: %d", p);
    else DebugLog("TDevice.FindLostDrivesQuick: ...done (Scanning device)", 1);
    DebugLog("TDevice.FindLostDrivesQuick: done", 1);
    if (status) status->Close();
    return found;
}

// The options decide only which analysers are shown sectors. Boot sectors are looked for in any
// case, and every analyser present is started and stopped.
int FindLostDrives(TDevice& Device, TDriveList& Drives, uint64_t StartSec, uint64_t EndSec,
                   TScanAnalysers* Analysers) {
    const TOptions& options = DeviceOptions();
    const bool findFat = options.FindFATData, findNtfs = options.FindNTFSData, findRaw = options.FindLostFiles;
    DebugLog("TDevice.FindLostDrives: entered " + Dashes, 1);
    DebugLogTimeF(1,
                  "TDevice.FindLostDrives: user selected device: %s, startsec: %d, endsec: %d, findBootSec: %d, "
                  "findFATdata: %d, findNTFSdata: %d, findRawData: %d",
                  Device.Name, StartSec, EndSec, 1, int{findFat}, int{findNtfs}, int{findRaw});
    if (Device.TotalSec > 0 && EndSec >= Device.TotalSec) EndSec = Device.TotalSec - 1;
    const uint32_t bps = Device.BytesPerSec;
    if (Device.TotalSec == 0 || EndSec <= StartSec || bps == 0) {
        DebugLog("TDevice.FindLostDrives: endsec<=startsec => error, exiting", 1);
        return 0;
    }
    // Declared outside the if so that the standard analysers live until the function returns.
    TScanAnalysers standard;
    if (!Analysers) {
        standard = StandardScanAnalysers(Drives);
        Analysers = &standard;
    }
    // The order is shared with the switches below and the names logged at the stop; the three
    // arrays are read by the same index.
    TSectorAnalyser* const all[] = {Analysers->Fat.get(), Analysers->Ntfs.get(), Analysers->Raw.get()};
    const bool on[] = {findFat, findNtfs, findRaw};
    const int before = Drives.Count();
    TCacheSwitch cache(&Device, false);
    TStatusDialog* status = StatusDialog;
    if (status) {
        status->Total = EndSec - StartSec + 1;
        status->Step = 1;
        status->UpdateInterval = 500;
        status->Start(TranslateText("Find logical drives - Please wait..."), "", "", "", "", true, true, true);
    }
    DebugLog("TDevice.FindLostDrives: Starting analysers...", 1);
    uint32_t lookAhead = FullScanLookAheadSectors;
    for (TSectorAnalyser* a : all) {
        if (!a) continue;
        uint32_t bytes = 0;
        a->Start(Device, bytes);
        // Rounded up to whole sectors, with the largest demand winning: 1025 bytes need 3 sectors
        // of 512.
        lookAhead = std::max<uint32_t>(lookAhead, bytes / bps + (bytes % bps != 0));
    }
    // Limits the look-ahead to 32 MiB for sectors of 512 bytes and more: 65536 sectors of 512, or
    // 8192 of 4096.
    lookAhead = std::min<uint32_t>(lookAhead, 65536 / std::max<uint32_t>(1, bps / 512));
    DebugLogF(1, "TDevice.FindLostDrives: NTFS read ahead blocksize in bytes= %d", uint64_t(lookAhead) * bps);
    DebugLog("TDevice.FindLostDrives: ...done with \"Starting analysers\"", 1);

    std::vector<uint8_t> buf(uint64_t(FullScanBlockSectors + lookAhead) * bps);
    uint64_t bootDrives = 0;
    uint64_t held = 0;     // sectors in the buffer from `at` on
    uint64_t at = StartSec;
    uint64_t current = StartSec;
    bool cancelled = false;
    const auto sums = [&](auto Count) {
        uint64_t n = 0;
        for (TSectorAnalyser* a : all)
            if (a) n += (a->*Count)();
        return n;
    };
    while (at <= EndSec && !cancelled) {
        // Never asks for anything behind EndSec. With a look-ahead of 64 the first read takes 2112
        // sectors; the next block already holds 64 of its own and reads only the 2048 after them.
        const uint64_t want = std::min<uint64_t>(FullScanBlockSectors + lookAhead, EndSec - at + 1);
        if (want > held) {
            bool read = false;
            try {
                read = Device.ReadSec(static_cast<uint32_t>(want - held), buf.data() + held * bps, true, at + held);
            } catch (const std::exception& e) {
                DebugLogF(1, "TDevice.FindLostDrives: READSEC ERROR - EXCEPTION %s at address: %p; physsec=%d",
                          e.what(), nullptr, at + held);
            }
            if (!read) {
                DebugLogF(1, "TDevice.FindLostDrives: READSEC ERROR - the block at sector %d does not read; scan ended",
                          at + held);
                // Leaves only the loop, so the analysers are still stopped and can add what they
                // have gathered.
                break;
            }
            held = want;
        }
        // The sectors behind the block stay as look-ahead and are shown as sectors of their own in
        // the next round.
        const uint64_t block = std::min<uint64_t>(FullScanBlockSectors, held);
        for (uint64_t i = 0; i < block; ++i) {
            current = at + i;
            const uint8_t* bytes = buf.data() + i * bps;
            // Shrinks towards the end of the range: the very last sector is offered with just its
            // own bytes.
            const uint32_t avail = static_cast<uint32_t>(std::min<uint64_t>(lookAhead, held - i) * bps);
            if (status && status->NeedsRefresh()) {
                status->SetTexts("", DrivesText(sums(&TSectorAnalyser::DrivesFound) + bootDrives),
                                 FormatUntrusted(TranslateText("Directories found: %d"), "Directories found: %d",
                                                 sums(&TSectorAnalyser::FoldersFound)),
                                 FormatUntrusted(TranslateText("Files found: %d"), "Files found: %d",
                                                 sums(&TSectorAnalyser::FilesFound)),
                                 SectorText(current, EndSec));
                ProcessMainFormMessages();
            }
            // Names the analyser in the log if one throws; 0 can also mean the boot sector test,
            // which runs before the loop sets it.
            int step = 0;
            try {
                if (bps >= 512) {
                    if (TCustomDrive* d = AddBootSectorDrive(Device, Drives, current, bytes, "TDevice.FindLostDrives")) {
                        ++bootDrives;
                        DebugLogF(1, "TDevice.FindLostDrives: %s drive added: %s, PartOfs: %d, PartSectors: %d",
                                  d->GetFileSystemName(), d->Name, d->PartOfs, d->PartSectors);
                    }
                }
                // An exception skips the remaining analysers for this sector only; the scan goes
                // on with the next one.
                for (step = 0; step < 3; ++step)
                    if (all[step] && on[step]) all[step]->Sector(Device, current, bytes, avail);
            } catch (const std::exception& e) {
                DebugLogF(1,
                          "TDevice.FindLostDrives: Sector analyser EXCEPTION %s at address: %p; physsec=%d; "
                          "analyseSec=%d",
                          e.what(), nullptr, current, step);
            }
            if (status) {
                status->StepIt();
                // Asked after the sector was shown, so the analysers that are switched on have all
                // seen the sector at which a cancel takes effect.
                if (status->Cancelled) {
                    cancelled = true;
                    break;
                }
            }
        }
        if (cancelled) break;
        // The look-ahead becomes the front of the next block.
        const uint64_t rest = held - block;
        // A look-ahead longer than a block makes source and target overlap, which memmove allows
        // and memcpy does not.
        std::memmove(buf.data(), buf.data() + block * bps, rest * bps);
        held = rest;
        at += block;
    }
    if (cancelled) DebugLogF(1, "TDevice.FindLostDrives: User Canceled at sector: %d", current);
    else DebugLogTime("TDevice.FindLostDrives: ...done (Scanning device)", 1);
    if (status) {
        status->Start(TranslateText("Retrieving existing files & directories"), TranslateText("Please wait..."), "",
                      "", "", true, false, true);
    }
    DebugLog("TDevice.FindLostDrives: Stopping analysers...", 1);
    const char* names[] = {"FATanalyser.AnalyseSecStop", "NTFSanalyser.AnalyseSecStop", "Rawanalyser.AnalyseSecStop"};
    // Runs after a cancel or a failed read as well, and for analysers that were switched off and
    // saw no sector.
    for (int i = 0; i < 3; ++i) {
        if (!all[i]) continue;
        DebugLogTime(names[i], 1);
        // Each stop has its own try block, so one that throws does not keep the others from adding
        // their drives.
        try {
            all[i]->Stop(status);
        } catch (const std::exception& e) {
            DebugLogF(1, "TDevice.FindLostDrives: EXCEPTION %s at address: %p; physsec=%d", e.what(), nullptr, current);
        }
    }
    DebugLog("TDevice.FindLostDrives: done; freeing up memory", 1);
    if (status) status->Close();
    DebugLog("-TDevice.FindLostDrives-" + Dashes, 1);
    DebugLog("", 1);
    // Counts the growth of the list, which covers both the boot sector drives and those the
    // analysers added.
    return Drives.Count() - before;
}

}  // namespace rec
