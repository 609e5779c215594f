/*
 * Reads sectors from a local disk or volume, or from an image file, behind the common TDevice
 * interface. TLocalDevice holds no handle of its own: it hands reads to the global PDiskIO or
 * LDiskIO, chosen by its driver number. TImageFileDevice owns a file handle, and OpenImageFile
 * must succeed before its reads can. Sector size, sector count and geometry depend on each other,
 * so whatever changes BytesPerSec recomputes TotalSec and then the geometry. Saved records hold
 * the base device's fields first and the subclass's own fields after them.
 */
#include "engine/devices/local_device.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/devices/device_record.h"
#include "engine/devices/ldisk_io.h"
#include "engine/devices/optical_image.h"
#include "engine/devices/pdisk_io.h"
#include "engine/dialogs/prompt_dialogs.h"
#include "foundation/debug_box.h"
#include "foundation/message_box.h"
#include "foundation/stream_string.h"
#include "foundation/translation.h"
#include "foundation/stream.h"
#include "platform/os/block_device.h"

namespace rec {

bool TLocalDevice::ReadRaw(uint32_t Count, void* Buffer, uint64_t LBA) {
    if (driver == 0) return PDiskIO && PDiskIO->ReadSectors(DriveNumber, Count, Buffer, LBA, BytesPerSec);
    // BytesPerSec goes along because the buffer was sized with it; the volume reader refuses the
    // read when the volume's sectors have another size.
    if (driver == 1) return LDiskIO && LDiskIO->ReadSectors(DriveNumber, Count, Buffer, LBA, BytesPerSec);
    return false;
}

// Tries the whole range in one call first and falls back to single sectors when that fails. Four
// bad sectors in a row still give success with zeros in their place; a good sector starts the
// count again.
bool TLocalDevice::ReadAudioSectors(uint64_t LBA, uint32_t Count, void* Buffer) {
    if (driver != 1 || !LDiskIO) return false;
    if (LDiskIO->ReadAudioSectors(DriveNumber, LBA, Buffer, Count)) return true;
    // One sector at a time; every sector is tried, so a readable first sector is kept.
    auto* out = static_cast<uint8_t*>(Buffer);
    int failuresInRow = 0;
    for (uint32_t i = 0; i < Count; ++i, out += CdAudioSectorSize) {
        if (LDiskIO->ReadAudioSectors(DriveNumber, LBA + i, out, 1)) {
            failuresInRow = 0;
            continue;
        }
        std::memset(out, 0, CdAudioSectorSize);
        if (++failuresInRow >= 5) return false;
    }
    return true;
}

void TLocalDevice::SaveToStream(TStream& Stream) {
    TDevice::SaveToStream(Stream);
    TRecordWriter w;
    // LoadFromStream must read these in the same order and widths: one byte, then four.
    w.U8(driver);
    w.U32(DriveNumber);
    w.WriteTo(Stream);
}

void TLocalDevice::LoadFromStream(TStream& Stream) {
    TDevice::LoadFromStream(Stream);
    TRecordReader r(Stream);
    driver = r.U8();
    DriveNumber = r.U32();
}

TImageFileDevice::TImageFileDevice() {
    InfoFlags = 0;
    DeviceType = 2;
    SectorsPerTrack = 1;
    TracksPerHead = 1;
    // Zero means the sector size is not known yet, which makes OpenImageFile ask for it. A caller
    // that sets it beforehand gets no questions.
    BytesPerSec = 0;
    Attr = 0;
    TotalSec = 0;
}

TImageFileDevice::~TImageFileDevice() { CloseFile(); }

void TImageFileDevice::SetDiskGeometry() {
    // What a disk of this size reports: 63 sectors a track, 255 heads, and as
    // many cylinders as fit.
    TDiskGeometryRecord geo;
    ComputeGeometry(TotalSec, 0, 0, geo);
    SectorsPerTrack = geo.SectorsPerTrack;
    Heads = geo.TracksPerCylinder;
    TracksPerHead = geo.Cylinders;
}

// Failed opens and the destructor come through here too. The handle has to be negative afterwards,
// since the other methods take that as "not open".
void TImageFileDevice::CloseFile() { os::CloseHandle(FileHandle); }

bool TImageFileDevice::ReadRaw(uint32_t Count, void* Buffer, uint64_t LBA) {
    // The division keeps the byte offset from wrapping: with 512-byte sectors, LBA 2^55 would
    // multiply to 2^64, come out as 0 and read the start of the file.
    if (FileHandle < 0 || BytesPerSec == 0 || LBA > UINT64_MAX / BytesPerSec) return false;
    return os::PReadAll(FileHandle, Buffer, static_cast<uint64_t>(Count) * BytesPerSec, LBA * BytesPerSec);
}

bool TImageFileDevice::OpenImageFile(const std::string& AFileName) {
    try {
        // The previous image is closed first, so a failed open leaves the device with no image at
        // all.
        CloseFile();
        const int fd = os::OpenReadOnly(AFileName);
        if (fd < 0) {
            DebugLogF(1, "TImageFileDevice.OpenImageFile: Error opening %s", AFileName);
            return false;
        }
        // Stored at once so that the error paths below and the exception handler can close it
        // through CloseFile.
        FileHandle = fd;
        uint8_t head[2048];
        // A file shorter than these 2048 bytes is refused here.
        if (!os::PReadAll(fd, head, sizeof head, 0)) {
            DebugLogF(1, "TImageFileDevice.OpenImageFile: Error reading from %s", AFileName);
            CloseFile();
            return false;
        }
        FileName = AFileName;
        const std::string base = AFileName.substr(AFileName.rfind('/') + 1);
        Name = FormatUntrusted(TranslateText("Image file: %s"), "Image file: %s", base);

        // An image of a disc is read as a CD/DVD: 2048-byte sectors and one
        // data track, whatever sector size was asked or set before; the
        // questions of a disk image do not apply to it.
        uint8_t descriptor[6];
        // A file that ends before the descriptor fails this read and simply counts as a disk
        // image.
        const bool disc = os::PReadAll(fd, descriptor, sizeof descriptor, IsoDescriptorOffset) &&
                          HasIsoSignature(descriptor);
        DeviceType = disc ? 5 : 2;
        if (disc) {
            BytesPerSec = 2048;
            InfoFlags &= ~1u;
        }
        if (BytesPerSec == 0) {
            int size = 512;
            if (InputForm &&
                !InputForm->Execute(TranslateText("Define sector size"),
                                    FormatUntrusted(TranslateText("Enter sector size of image in bytes (usually %d)"),
                                                    "Enter sector size of image in bytes (usually %d)", 512),
                                    size))
                size = 512;
            // The sign is tested before the cast, which would turn -512 into a huge positive
            // number. BytesPerSec is still 0 here, so another attempt asks again.
            if (size < 0 || !os::IsValidSectorSize(static_cast<uint64_t>(size))) {
                DebugLogF(1, "TImageFileDevice.OpenImageFile: invalid sector size %d for %s", size, AFileName);
                CloseFile();
                return false;
            }
            BytesPerSec = static_cast<uint16_t>(size);

            std::string guess = TranslateText("Invalid image");
            // The guess only fills in the question's text; the user's answer alone decides the
            // flag.
            if (head[510] == 0x55 && head[511] == 0xAA)
                guess = head[0] == 0xEB ? TranslateText("Image has no partition table")
                                        : TranslateText("Image is using partition table");
            const char* question =
                "Does this media have a partition table? (Floppy disk images and logical disk images do not have "
                "one)\n\nDetected by program: %s";
            if (MessageBox(FormatUntrusted(TranslateText(question), question, guess), "",
                           MB_YESNO | MB_ICONQUESTION) == IDYES)
                InfoFlags |= 1;
        }
        ReadAhead = 0;
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < 0) {
            CloseFile();
            return false;
        }
        // The division drops an incomplete last sector: 2050 bytes in 512-byte sectors give 4.
        TotalSec = static_cast<uint64_t>(end) / BytesPerSec;
        SetDiskGeometry();
        InfoFlags |= 2;
        // The count is capped at 32 bits because a plain cast would wrap for a larger one.
        if (disc) MakeDataTrackToc(static_cast<uint32_t>(std::min<uint64_t>(TotalSec, UINT32_MAX)), TOC);
        return true;
    } catch (const std::exception& e) {
        DebugLogF(1, "TImageFileDevice.OpenImageFile: EXCEPTION %s at address: %p", e.what(),
                  static_cast<const void*>(__builtin_return_address(0)));
        CloseFile();
        return false;
    }
}

bool TImageFileDevice::GuessPartitionTable() {
    // Bytes 510 and 511 are looked at below, so the sector must hold at least 512 bytes.
    if (DeviceType == 5 || BytesPerSec < 512) return false;
    std::vector<uint8_t> first(BytesPerSec);
    if (!ReadRaw(1, first.data(), 0)) return false;
    // The signature without the jump of a boot sector.
    const bool table = first[510] == 0x55 && first[511] == 0xAA && first[0] != 0xEB && first[0] != 0xE9;
    if (table) InfoFlags |= 1;
    return table;
}

bool TImageFileDevice::SetSectorSize(uint32_t Size) {
    if (FileHandle < 0 || !os::IsValidSectorSize(Size)) return false;
    if (Size == BytesPerSec) return true;
    struct stat st{};
    // The size is fetched before any field changes, so a failure leaves the device as it was.
    if (::fstat(FileHandle, &st) != 0 || st.st_size < 0) return false;
    DebugLogF(1, "TImageFileDevice.SetSectorSize: %s is read in sectors of %d bytes (was %d)", FileName, Size,
              BytesPerSec);
    BytesPerSec = static_cast<uint16_t>(Size);
    // A 1 MiB image going from 512 to 4096 bytes drops from 2048 to 256 sectors. The geometry is
    // computed from this count and has to follow it.
    TotalSec = static_cast<uint64_t>(st.st_size) / Size;
    SetDiskGeometry();
    // Ranges counted in the old sectors mean nothing now.
    ClearBadSectors();
    return true;
}

// Device and inode together identify the file even when it is reached by another path.
bool TImageFileDevice::SourceFile(dev_t& Device, ino_t& Inode) const {
    struct stat st{};
    if (FileHandle < 0 || ::fstat(FileHandle, &st) != 0) return false;
    Device = st.st_dev;
    Inode = st.st_ino;
    return true;
}

void TImageFileDevice::SaveToStream(TStream& Stream) {
    TDevice::SaveToStream(Stream);
    if (!WriteWideStringToStream(Stream, FileName)) throw EWriteError("Device record: file name not written");
}

// Restores the name without opening the file; OpenImageFile has to be called before sectors can be
// read.
void TImageFileDevice::LoadFromStream(TStream& Stream) {
    TDevice::LoadFromStream(Stream);
    if (!ReadWideStringFromStream(Stream, FileName)) throw EReadError("Device record: no image file name");
}

}  // namespace rec
