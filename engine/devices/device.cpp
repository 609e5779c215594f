/*
 * Reads a device's sectors through a cache, works round sectors that cannot be read, copies sector
 * ranges into image files and stores the device's state. ReadSec takes what it can from the cache
 * slots and gets the rest through ReadSecUncached, either by filling a slot or straight into the
 * caller's buffer. ReadSecUncached alone calls ReadRaw, and it consults and extends the list of
 * bad ranges. The slots are shared by all devices and have no lock, so reads must not run at the
 * same time.
 */
#include "engine/devices/device.h"

#include "platform/os/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/devices/device_record.h"
#include "engine/devices/device_services.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/dialogs/prompt_dialogs.h"
#include "foundation/debug_box.h"
#include "foundation/message_box.h"
#include "foundation/translation.h"
#include "foundation/stream.h"
#include "platform/os/block_device.h"

namespace rec {

bool CacheEnabled = false;

namespace {

// Holds sectors First to Last of Owner. A null Owner means that the slot holds nothing; Data is
// allocated at the first fill and kept for reuse.
struct TCacheSlot {
    const TDevice* Owner = nullptr;
    uint8_t Age = 0;
    uint16_t SectorSize = 0;
    uint64_t First = 0;
    uint64_t Last = 0;
    std::unique_ptr<uint8_t[]> Data;
    std::vector<uint64_t> Filled;  // LBAs filled with blanks, ascending
};

std::array<TCacheSlot, CacheSlotCount>& Slots() {
    static std::array<TCacheSlot, CacheSlotCount> slots;
    return slots;
}

constexpr uint8_t SkippedByte = 0x20;

}  // namespace

// Drops only the ownership: the buffers stay allocated, and age 0 makes these slots the first to
// be refilled.
void ClearDeviceCache() {
    for (auto& s : Slots()) {
        s.Owner = nullptr;
        s.Age = 0;
    }
}

TDevice::TDevice() : RecordBadSectors(DeviceOptions().AddBadSecAutomatically ? 1 : 0) {}

TDevice::~TDevice() {
    for (auto& s : Slots())
        if (s.Owner == this) {
            // A later device could be created at the same address and would then match the slots
            // this one filled.
            s.Owner = nullptr;
            s.Age = 0;
        }
}

bool TDevice::ReadRaw(uint32_t, void*, uint64_t) { return false; }

// With no source file known, CreateImageFile leaves out its same-file comparison.
bool TDevice::SourceFile(dev_t&, ino_t&) const { return false; }

bool TDevice::SetUseCache(bool Value) {
    const bool old = UseCache != 0;
    UseCache = Value ? 1 : 0;
    return old;
}

void TDevice::ClearBadSectors() { BadSectors.clear(); }

// While CacheFill reads, FFillLog is set and the blank sectors are only noted in the slot.
// CacheLookup counts them once they are handed out, so blanks that were merely read ahead do not
// raise FilledSectors.
void TDevice::FillSkipped(uint8_t* Buffer, uint64_t Sectors, uint64_t LBA) {
    std::memset(Buffer, SkippedByte, Sectors * BytesPerSec);
    if (!FFillLog) {
        FilledSectors += Sectors;
        return;
    }
    for (uint64_t i = 0; i < Sectors; ++i) FFillLog->push_back(LBA + i);
}

// The sectors of one fill, held to what a slot's buffer can take; 0 keeps ReadSec away from the
// cache.
uint32_t TDevice::CacheReadAhead() const {
    if (BytesPerSec == 0) return 0;
    return std::min<uint32_t>(ReadAhead, CacheSlotBytes / BytesPerSec);
}

// Serves the front of a request from at most one slot and moves Count, Buffer and LBA past it;
// true means that nothing is left. With a slot of 100 to 131, a request for 10 sectors at 128 gets
// 4 and goes on with 6 at 132. The slot that was hit gains a step of age and the others lose one,
// so unused slots fall to the bottom.
bool TDevice::CacheLookup(uint32_t& Count, uint8_t*& Buffer, uint64_t& LBA) {
    bool hit = false;
    for (auto& s : Slots()) {
        if (!hit && s.Owner == this && s.SectorSize == BytesPerSec && s.First <= LBA && LBA <= s.Last) {
            hit = true;
            if (s.Age < CacheMaxAge) ++s.Age;
            const uint64_t n = std::min<uint64_t>(s.Last - LBA + 1, Count);
            std::memcpy(Buffer, s.Data.get() + (LBA - s.First) * s.SectorSize, n * s.SectorSize);
            // The difference of the two positions is the number of blank sectors in LBA to LBA + n
            // - 1, which relies on the ascending order. With 5, 6 and 9 filled, LBA 6 and n 3, it
            // is 2 - 1 = 1. It must be taken before LBA moves on.
            if (!s.Filled.empty())
                FilledSectors += static_cast<uint64_t>(std::lower_bound(s.Filled.begin(), s.Filled.end(), LBA + n) -
                                                       std::lower_bound(s.Filled.begin(), s.Filled.end(), LBA));
            Count -= static_cast<uint32_t>(n);
            Buffer += n * s.SectorSize;
            LBA += n;
        } else if (s.Age > 0) {
            --s.Age;
        }
    }
    return Count == 0;
}

bool TDevice::CacheFill(bool ShowDialog, uint64_t LBA) {
    auto& slots = Slots();
    size_t victim = 0;
    for (size_t i = 1; i < slots.size(); ++i)
        if (slots[i].Age < slots[victim].Age) victim = i;
    TCacheSlot& s = slots[victim];
    if (!s.Data) s.Data = std::make_unique<uint8_t[]>(CacheSlotBytes);
    // The slot is given up before its buffer is overwritten, so a failed read cannot leave it
    // claiming its former sectors.
    s.Owner = nullptr;
    s.Age = 0;
    uint64_t count = CacheReadAhead();
    // A fill stops at the device's end: with 1000 sectors, LBA 990 and a read-ahead of 32, it
    // takes 10. An LBA beyond the end is left for ReadSecUncached to refuse.
    if (LBA < TotalSec && TotalSec - LBA < count) count = TotalSec - LBA;
    s.Filled.clear();
    FFillLog = &s.Filled;
    const bool read = ReadSecUncached(static_cast<uint32_t>(count), s.Data.get(), ShowDialog, LBA);
    FFillLog = nullptr;
    if (!read) return false;
    s.Owner = this;
    s.Age = CacheMaxAge;
    s.SectorSize = BytesPerSec;
    s.First = LBA;
    s.Last = LBA + count - 1;
    return true;
}

bool TDevice::ReadSec(uint32_t Count, void* Buffer, bool ShowDialog, uint64_t LBA) {
    if (!CacheEnabled || !UseCache || CacheReadAhead() == 0 || Count == 0)
        return ReadSecUncached(Count, Buffer, ShowDialog, LBA);
    auto* p = static_cast<uint8_t*>(Buffer);
    if (CacheLookup(Count, p, LBA)) return true;
    // What is left of a request of a whole fill or more gains nothing from a
    // slot (it would only be copied once more), nor does a large one: it is
    // read into the caller's buffer.
    if (Count >= CacheReadAhead() || uint64_t{Count} * BytesPerSec >= CacheBypassBytes)
        return ReadSecUncached(Count, p, ShowDialog, LBA);
    if (!CacheFill(ShowDialog, LBA)) return false;
    // Sectors can still be left if the slot ended early at the device's end. Of 20 sectors at LBA
    // 990 on a device of 1000, 10 are copied, and the call below then fails at LBA 1000.
    if (CacheLookup(Count, p, LBA)) return true;
    return ReadSecUncached(Count, p, ShowDialog, LBA);
}

bool TDevice::ReadSecUncached(uint32_t Count, void* Buffer, bool ShowDialog, uint64_t LBA) {
    if (LBA >= TotalSec || BytesPerSec == 0) {
        DebugLogF(1, "TDevice.ReadSecUncached: Error invalid sector LBA: %d, count: %d", LBA, Count);
        return false;
    }
    auto* buf = static_cast<uint8_t*>(Buffer);
    uint64_t remaining = Count;
    // Set once a read of several sectors has failed; the rest of the request then goes sector by
    // sector to find the ones that are bad.
    bool singles = false;
    bool ok = true;
    bool holding = false;
    TBadSectorRange held;

    while (ok && remaining > 0) {
        uint64_t chunk = singles ? 1 : remaining;
        bool known = false;
        TBadSectorRange* before = nullptr;
        TBadSectorRange* after = nullptr;
        if (RecordBadSectors) {
            // Cuts the chunk so that it lies wholly inside or wholly outside the known bad ranges.
            // With 100 to 109 known, LBA 95 and 20 sectors wanted, 5 are read first. At LBA 100
            // the next 10 are then filled with blanks, without touching the medium.
            for (auto& r : BadSectors) {
                if (r.First <= LBA && LBA <= r.Last) {
                    if (!known) chunk = std::min(r.Last - LBA, chunk - 1) + 1;  // no wrap at the top LBA
                    known = true;
                } else if (r.First > LBA && r.First - LBA < chunk) {
                    chunk = r.First - LBA;
                }
                // Neighbouring ranges that a new bad sector can extend. The pointers lead into
                // BadSectors and are found anew in each turn, since adding a range may move its
                // elements.
                if (LBA > 0 && r.Last == LBA - 1) before = &r;
                if (LBA < UINT64_MAX && r.First == LBA + 1) after = &r;
            }
        }
        if (known) {
            FillSkipped(buf, chunk, LBA);
        } else {
            ok = ReadRaw(static_cast<uint32_t>(chunk), buf, LBA);
        }
        if (ok) {
            // A chunk that succeeded ends the run of new bad sectors, so the run is stored now as
            // one range.
            if (holding) BadSectors.push_back(held);
            holding = false;
            LBA += chunk;
            buf += chunk * BytesPerSec;
            remaining -= chunk;
            continue;
        }
        if (chunk >= 2) {
            DebugLogF(2, "TDevice.ReadSecUncached: First time read error LBA %d on device %s, blocks: %d", LBA,
                      Name, chunk);
            // Neither LBA nor the buffer has moved, so the same sectors are read again one at a
            // time.
            singles = true;
            ok = true;
            continue;
        }

        // One sector that cannot be read. It is recorded once its fate is
        // decided (skipped or failed); a retry reads it from the medium again.
        auto recordSector = [&] {
            if (!RecordBadSectors) return;
            // A run in progress grows first, then an existing neighbour; only a sector without
            // either starts a new run. Three bad sectors in a row thus become one range.
            if (holding) held.Last = LBA;
            else if (after) after->First = LBA;
            else if (before) before->Last = LBA;
            else {
                held = {LBA, LBA};
                holding = true;
            }
        };
        auto skipSector = [&] {
            // Recording comes first because it uses LBA, which is moved on below.
            recordSector();
            FillSkipped(buf, 1, LBA);
            LBA += 1;
            buf += BytesPerSec;
            remaining -= 1;
            ok = true;
        };
        TOptions& options = DeviceOptions();
        if (options.IgnoreAllErrors || options.ignoreAllBadSec) {
            skipSector();
            continue;
        }
        if (!ShowDialog || !RetryAbortIgnoreDlg) {
            if (ShowDialog) DebugLog("TDevice.ReadSecUncached: no read-error question registered", 1);
            // With nobody to ask, the sector is recorded and ok stays false, so the whole read
            // fails.
            recordSector();
            break;
        }
        const std::string text =
            FormatUntrusted(TranslateText("Error reading sector!\nDevice: %s LBA: %d, blocks: %d"),
                            "Error reading sector!\nDevice: %s LBA: %d, blocks: %d", Name, LBA, remaining) +
            "\r\n\r\n" + TranslateText("Abort, Retry or Ignore?");
        switch (RetryAbortIgnoreDlg->Execute(text, TranslateText("Read error"))) {
            case TRetryAbortIgnoreDlg::Ignore: skipSector(); break;
            case TRetryAbortIgnoreDlg::Abort: recordSector(); break;
            case TRetryAbortIgnoreDlg::IgnoreAll:
                // The sector is not skipped here: it is read once more, and if that fails too, the
                // check of the options above skips it. The option stays set for later reads as
                // well.
                options.ignoreAllBadSec = true;
                ok = true;
                break;
            case TRetryAbortIgnoreDlg::RetryAll:
                options.retryAllBadSec = true;
                ok = true;
                break;
            default: ok = true; break;  // Retry, or the window closed
        }
    }
    if (holding) BadSectors.push_back(held);
    return ok;
}

namespace {

// Closes the progress window however the image run ends.
struct TProgressRun {
    TStatusDialog* P;
    explicit TProgressRun(TStatusDialog* Progress) : P(Progress) {}
    ~TProgressRun() {
        if (P) P->Close();
    }
};

bool ImageFails(const std::string& Why) {
    DebugLog("TDevice.CreateImageFile: " + Why, 1);
    return false;
}

}  // namespace

bool TDevice::CreateImageFile(const std::string& FileName, uint64_t FirstLBA, uint64_t LastLBA) {
    if (FirstLBA > LastLBA || BytesPerSec == 0)
        return ImageFails(Format("invalid sector range %d..%d", FirstLBA, LastLBA));
    if (LastLBA >= TotalSec)
        return ImageFails(Format("sector range %d..%d passes the device's last sector %d", FirstLBA, LastLBA,
                                 TotalSec == 0 ? 0 : TotalSec - 1));
    auto cannotCreate = [&](const std::string& why) {
        MessageBox(FormatUntrusted(TranslateText("Could not create file %s"), "Could not create file %s", FileName),
                   "", MB_OK | MB_ICONERROR);
        return ImageFails("could not create " + FileName + ": " + why);
    };
    // lstat looks at a link itself, not at its target, so a symbolic link fails the plain-file
    // test below.
    struct stat st {};
    const bool exists = ::lstat(FileName.c_str(), &st) == 0;
    // An image is only ever a plain file: never a device (the source itself
    // could be named) and never reached through a link.
    if (exists && !S_ISREG(st.st_mode)) return cannotCreate("not a plain file");
    // Nor the very file this device reads, by whatever name (a hard link).
    dev_t sourceDev{};
    ino_t sourceIno{};
    const bool hasSource = SourceFile(sourceDev, sourceIno);
    const auto isSource = [&](const struct stat& S) {
        return hasSource && S.st_dev == sourceDev && S.st_ino == sourceIno;
    };
    if (exists && isSource(st)) return cannotCreate("it is the image file this device reads");
    if (exists &&
        MessageBox(FormatUntrusted(TranslateText("Overwrite existing file %s?"), "Overwrite existing file %s?",
                                   FileName),
                   "", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return ImageFails("not overwriting " + FileName);

    TStatusDialog* progress = StatusDialog;
    TProgressRun run(progress);
    if (progress) {
        progress->Start("Creating image file", "Please wait...", "", "", "", true, true, false);
        progress->Total = LastLBA - FirstLBA + 1;
        progress->Step = 1;
        progress->UpdateInterval = 500;
        progress->Show();
    }

    std::vector<uint8_t> buffer(static_cast<size_t>(ImageBlockSectors) * BytesPerSec);
    // Opened without O_TRUNC: the name may have come to mean another file while the overwrite
    // question was waiting, so the checks are repeated on the open descriptor.
    const int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return cannotCreate(std::strerror(errno));
    // Emptied only once it is known to be a plain file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || isSource(st) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return cannotCreate(isSource(st) ? "it is the image file this device reads" : "not a plain file");
    }
    auto writeError = [&] {
        MessageBox(FormatUntrusted(TranslateText("Error writing to file %s"), "Error writing to file %s", FileName),
                   "", MB_OK | MB_ICONERROR);
    };

    bool result = true;
    std::string failure;
    uint64_t pos = FirstLBA;
    for (;;) {
        // LastLBA - pos + 1 written so that it cannot wrap at the top of the range.
        const uint32_t block = LastLBA - pos >= ImageBlockSectors - 1 ? ImageBlockSectors
                                                                      : static_cast<uint32_t>(LastLBA - pos + 1);
        if (!ReadSec(block, buffer.data(), true, pos)) {
            result = false;
            failure = Format("reading sector %d failed", pos);
            break;
        }
        if (!os::WriteAll(fd, buffer.data(), static_cast<size_t>(block) * BytesPerSec)) {
            writeError();
            result = false;
            failure = Format("writing sectors at %d failed", pos);
        }
        if (progress) {
            progress->Advance(block);
            if (progress->NeedsRefresh()) ProcessMainFormMessages();
        }
        // Leaves before pos is moved, so pos cannot wrap past the highest LBA. With pos 96,
        // LastLBA 99 and a block of 4, 3 < 4 ends the loop.
        if (LastLBA - pos < block) break;  // the block held LastLBA
        pos += block;
        if (progress && progress->Cancelled) {
            result = false;
            failure = Format("cancelled before sector %d", pos);
            break;
        }
    }
    // Closing can report a write error that was held back until then. The file is closed in any
    // case, but an earlier failure keeps its own message.
    if (::close(fd) != 0 && result) {
        writeError();
        result = false;
        failure = "closing the file failed";
    }
    if (!result) return ImageFails(failure + "; " + FileName + " is incomplete");
    DebugLogF(2, "TDevice.CreateImageFile: %s holds sectors %d..%d", FileName, FirstLBA, LastLBA);
    return true;
}

// The order and widths here are the record's format; LoadFromStream reads the same sequence, so a
// change must be made in both.
void TDevice::SaveToStream(TStream& Stream) {
    TRecordWriter w;
    w.U8(UseCache);
    w.U8(AutoDetectDrives);
    w.U8(RecordBadSectors);
    w.U8(NoDriveDetected);
    w.U8(DeviceType);
    w.U16(DeviceNumber);
    w.U16(Attr);
    w.U64(TotalSec);
    w.U32(SectorsPerTrack);
    w.U32(Heads);
    w.U32(TracksPerHead);
    w.U16(BytesPerSec);
    w.U16(InfoFlags);
    w.U8(CacheRecommended);
    w.U32(ReadAhead);
    w.U32(static_cast<uint32_t>(BadSectors.size()));
    for (const auto& r : BadSectors) {
        w.U64(r.First);
        w.U64(r.Last);
    }
    w.Bytes(TOC);
    w.Bytes(FullTOC);
    w.Bytes(DiskInfo);
    w.Bytes(VolumeInfo);
    w.WriteTo(Stream);
}

// Throws EReadError on a record that does not hold together; the fields read before that point
// have already been replaced.
void TDevice::LoadFromStream(TStream& Stream) {
    ClearBadSectors();
    TRecordReader r(Stream);
    UseCache = r.U8();
    AutoDetectDrives = r.U8();
    RecordBadSectors = r.U8();
    NoDriveDetected = r.U8();
    DeviceType = r.U8();
    DeviceNumber = r.U16();
    Attr = r.U16();
    TotalSec = r.U64();
    SectorsPerTrack = r.U32();
    Heads = r.U32();
    TracksPerHead = r.U32();
    const uint16_t bytesPerSec = r.U16();
    // Size 0 is accepted: it stands for a device without a sector size, which ReadSecUncached
    // refuses to read.
    if (bytesPerSec != 0 && !os::IsValidSectorSize(bytesPerSec))
        throw EReadError(Format("Device record: invalid sector size %d", bytesPerSec));
    BytesPerSec = bytesPerSec;
    InfoFlags = r.U16();
    CacheRecommended = r.U8();
    ReadAhead = r.U32();
    const uint32_t count = r.U32();
    constexpr uint64_t tail = TOCSize + FullTOCSize + DiskInfoSize + VolumeInfoSize;
    const uint64_t left = r.Remaining();
    // Checked before memory is reserved, so a wild count cannot ask for gigabytes. A range takes
    // 16 bytes: with 40 bytes left besides the fixed tables, 40 / 16 = 2 ranges fit and a count of
    // 3 is refused. Testing left < tail first keeps the subtraction from wrapping.
    if (left < tail || (left - tail) / 16 < count)
        throw EReadError(Format("Device record: %d bad-sector ranges do not fit the %d bytes left", count, left));
    BadSectors.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        TBadSectorRange b;
        // Both values are read even for a range that is then dropped, so the tables after the list
        // stay aligned.
        b.First = r.U64();
        b.Last = r.U64();
        // A range from a session file is kept only as far as it makes sense.
        if (b.First > b.Last || b.First >= TotalSec) continue;
        // On a device of 1000 sectors, 990 to 2000 becomes 990 to 999. TotalSec is not 0 here,
        // because the check above would have dropped the range.
        b.Last = std::min(b.Last, TotalSec - 1);
        BadSectors.push_back(b);
    }
    r.Bytes(TOC);
    r.Bytes(FullTOC);
    r.Bytes(DiskInfo);
    r.Bytes(VolumeInfo);
}

}  // namespace rec
