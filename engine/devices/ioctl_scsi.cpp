/*
 * Builds MMC command blocks, sends them through the transport in DeviceHandle and reduces the
 * outcome to success or failure. Sector reads go through ReadBlocks, which splits a request into
 * commands that fit AlignedBufSize, receives each one in the borrowed aligned buffer and copies it
 * to the caller. Capacity and TOC queries skip that buffer. All of them end in Send, the one place
 * that judges a command's status. Sector reads need SetAlignedDataBuf first, and each command
 * needs DeviceHandle.
 */
#include "engine/devices/ioctl_scsi.h"

#include <algorithm>
#include <cstring>

#include "foundation/debug_box.h"

namespace rec {

namespace {

constexpr uint32_t CommandTimeoutMs = 10000;
constexpr uint32_t CapacityTimeoutMs = 1000;

// Writes the low n bytes of v, most significant first: 0x0324 with n = 2 becomes 03 24. Higher
// bytes are dropped silently, so callers must bound the value first.
void PutBe(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}
uint32_t GetBe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

std::string SenseHex(const os::TScsiResult& R) {
    std::string s;
    // The reported length may exceed what the array holds, so the smaller of the two bounds the
    // loop.
    const size_t n = std::min<size_t>(R.SenseLength, R.Sense.size());
    for (size_t i = 0; i < n; ++i) s += Format("%.2x", R.Sense[i]);
    return s;
}

}  // namespace

// The buffer is borrowed, so the caller keeps it alive while reads go on. FBufCapacity remembers
// the real size, because AlignedBufSize may later be lowered or set from outside. A refused call
// leaves the former buffer in force.
bool TIoctlScsi::SetAlignedDataBuf(uint8_t* Buf, uint32_t Size) {
    DebugLogF(2, "TIoctlScsi.SetAlignedDataBuf: buf=%x, bufsize=%d", reinterpret_cast<uintptr_t>(Buf), Size);
    if (!Buf || Size == 0 || Size % 4096 != 0) {
        DebugLog("TIoctlScsi.SetAlignedDataBuf: error - bufsize mod 4096<>0 or buf=nil", 1);
        return false;
    }
    AlignedBuf = Buf;
    AlignedBufSize = Size;
    FBufCapacity = Size;
    return true;
}

// A limit of 0 means unknown and leaves the transfer size as it was. The size is only ever lowered
// here, so whoever changes drives must first restore AlignedBufSize, as TLDiskIO::Open does.
bool TIoctlScsi::adjustSCSIBufToDeviceCapabilities() {
    const uint32_t max = DeviceHandle ? DeviceHandle->MaxTransferLength() : 0;
    CapsValid = max != 0;
    DebugLogF(2,
              "TIoctlScsi.adjustSCSIBufToDeviceCapabilities: result=%d, caps.MaximumTransferLength=%d "
              "caps.MaximumPhysicalPages=%d",
              CapsValid ? 1 : 0, max, max / 4096);
    if (CapsValid && max < AlignedBufSize) {
        AlignedBufSize = max;
        DebugLogF(2, "TIoctlScsi.adjustSCSIBufToDeviceCapabilities: resized aligneddataSize to %d", AlignedBufSize);
    }
    return CapsValid;
}

// The sense and status in Result stay available to the caller for logging even when the answer is
// false.
bool TIoctlScsi::Send(std::span<const uint8_t> Cdb, uint8_t* Data, uint32_t Length, uint32_t TimeoutMs,
                      bool WholeTransfer, os::TScsiResult& Result) {
    if (!DeviceHandle) return false;
    if (!DeviceHandle->Execute(Cdb, Data, Length, TimeoutMs, Result)) return false;
    if (!Result.Accepted || Result.ScsiStatus != 0 || Result.HostStatus != 0 || Result.DriverStatus != 0) return false;
    // A short transfer leaves stale bytes: it is a failure where the whole answer is needed.
    if (WholeTransfer && Result.Resid != 0) return false;
    // A residue below zero or above Length cannot describe this transfer, so it fails even where a
    // short answer is allowed.
    return Result.Resid >= 0 && static_cast<uint32_t>(Result.Resid) <= Length;
}

// Buffer must hold Count * SectorSize bytes but needs no alignment, since the drive writes to
// AlignedBuf. When a later command fails, the sectors of the earlier ones remain in Buffer. A
// Count of 0 succeeds without sending anything.
bool TIoctlScsi::ReadBlocks(void* Buffer, uint64_t LBA, uint32_t Count, uint32_t SectorSize, bool Audio) {
    if (!DeviceHandle || !AlignedBuf) return false;
    // At least one sector per command, so that a tiny transfer limit cannot stall the loop.
    const uint32_t perCommand = std::max<uint32_t>(1, AlignedBufSize / SectorSize);
    auto* out = static_cast<uint8_t*>(Buffer);
    while (Count > 0) {
        // With AlignedBufSize at 65536, 70 data sectors go out as 32, 32 and 6, while audio gets
        // 65536 / 2352 = 27 per command.
        const uint32_t n = std::min(perCommand, Count);
        if (LBA > UINT32_MAX || n > UINT32_MAX - LBA) return false;  // 32-bit addresses on the medium
        uint8_t cdb[12] = {};
        if (Audio) {
            cdb[0] = 0xBE;  // READ CD
            cdb[1] = 0x00;  // any sector type
            PutBe(cdb + 2, LBA, 4);
            // Three bytes are enough for the count: even the largest AlignedBufSize gives at most
            // 1826091 audio sectors per command.
            PutBe(cdb + 6, n, 3);
            cdb[9] = 0x10;  // user data
        } else {
            cdb[0] = 0xA8;  // READ(12)
            PutBe(cdb + 2, LBA, 4);
            PutBe(cdb + 6, n, 4);
        }
        const uint32_t bytes = n * SectorSize;
        os::TScsiResult r;
        // The capacity test matters when one forced sector is larger than the buffer, or when the
        // public AlignedBufSize was set above the real size. It stands first so that no command is
        // sent then.
        if (bytes > FBufCapacity || !Send(cdb, AlignedBuf, bytes, CommandTimeoutMs, true, r)) {
            DebugLogTime(Format(Audio ? "TIoctlScsi.readAudioCDSectors: read error at startsec=%d, transfer=%d, "
                                        "sptdwb.sptd.ScsiStatus=%d, sensebuf=%s"
                                      : "TIoctlScsi.readSectors: read error at startsec=%d, transfer=%d, "
                                        "sptdwb.sptd.ScsiStatus=%d, sensebuf=%s",
                                LBA, bytes, r.ScsiStatus, SenseHex(r)),
                         1);
            return false;
        }
        std::memcpy(out, AlignedBuf, bytes);
        out += bytes;
        LBA += n;
        Count -= n;
    }
    return true;
}

bool TIoctlScsi::readSectors(void* Buffer, uint64_t LBA, uint32_t Count) {
    return ReadBlocks(Buffer, LBA, Count, CdDataSectorSize, false);
}

bool TIoctlScsi::readAudioCDSectors(void* Buffer, uint64_t LBA, uint32_t Count) {
    return ReadBlocks(Buffer, LBA, Count, CdAudioSectorSize, true);
}

// LastLBA is the address of the last block, so the block count is one more. Both outputs keep
// their old values on failure.
bool TIoctlScsi::readCapacity(uint32_t& LastLBA, uint32_t& BlockLength) {
    uint8_t cdb[10] = {0x25};  // READ CAPACITY(10)
    uint8_t answer[8] = {};
    os::TScsiResult r;
    const bool ok = Send(cdb, answer, sizeof answer, CapacityTimeoutMs, true, r);
    if (ok) {
        LastLBA = GetBe32(answer);
        BlockLength = GetBe32(answer + 4);
    }
    DebugLogF(2, "TIoctlScsi.readCapacity: result=%d, lba=%d, blocklen=%d", ok ? 1 : 0, ok ? LastLBA : 0,
              ok ? BlockLength : 0);
    return ok;
}

// A TOC may be shorter than the buffer, so Send is told to accept a residue. The fill beforehand
// makes the bytes after the answer zero instead of leftovers from the caller.
bool TIoctlScsi::ReadToc(uint8_t Format_, std::span<uint8_t> Buffer, const char* Origin) {
    std::fill(Buffer.begin(), Buffer.end(), 0);
    uint8_t cdb[10] = {0x43, 0x00, Format_};  // READ TOC/PMA/ATIP, addresses as LBA
    PutBe(cdb + 7, Buffer.size(), 2);         // allocation length
    os::TScsiResult r;
    const bool ok = Send(cdb, Buffer.data(), static_cast<uint32_t>(Buffer.size()), CommandTimeoutMs, false, r);
    DebugLogF(2, "%s: result=%d, status=%d, sptdwb.sptd.ScsiStatus=%d", Origin, ok ? 1 : 0, r.Accepted ? 1 : 0,
              r.ScsiStatus);
    return ok;
}

bool TIoctlScsi::readTOC(std::span<uint8_t, 804> Buffer) { return ReadToc(0, Buffer, "TIoctlScsi.readTOC"); }

bool TIoctlScsi::readTOCFull(std::span<uint8_t, 1104> Buffer) {
    return ReadToc(2, Buffer, "TIoctlScsi.readTOCFull");
}

}  // namespace rec
