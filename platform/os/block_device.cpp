/*
 * Opens disks and image files for reading, measures them and reads byte ranges through plain
 * descriptors. A caller opens a path, queries or reads with the descriptor, then hands it back to
 * be closed. No state is kept between calls, and each read carries its own offset, so the
 * descriptor's file position plays no part.
 */
#include "platform/os/block_device.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rec::os {

bool IsValidSectorSize(uint64_t Size) {
    return Size >= 512 && Size <= 32768 && (Size & (Size - 1)) == 0;
}

int OpenReadOnly(const std::string& Path) {
    return ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
}

// Fd becomes -1, so a second call on the same variable does nothing.
void CloseHandle(int& Fd) {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
}

bool QueryBlockDevice(int Fd, TBlockDeviceSize& Out) {
    Out = TBlockDeviceSize{};
    struct stat st {};
    if (Fd < 0 || ::fstat(Fd, &st) != 0) return false;
    if (S_ISREG(st.st_mode)) {
        if (st.st_size < 0) return false;
        Out.Bytes = static_cast<uint64_t>(st.st_size);
        // A regular file keeps the defaults set above: 512-byte sectors and no geometry.
        return true;
    }
    if (!S_ISBLK(st.st_mode)) return false;
    uint64_t bytes = 0;
    if (::ioctl(Fd, BLKGETSIZE64, &bytes) != 0) return false;
    int sector = 0;
    // BLKSSZGET fills a signed int, so zero and negative values are refused before the cast to
    // unsigned.
    if (::ioctl(Fd, BLKSSZGET, &sector) != 0 || sector <= 0 ||
        !IsValidSectorSize(static_cast<uint64_t>(sector)))
        return false;
    Out.Bytes = bytes;
    Out.SectorSize = static_cast<uint32_t>(sector);
    hd_geometry geo{};
    // Geometry is optional: a driver that refuses the request still gets its size and sector size
    // reported.
    if (::ioctl(Fd, HDIO_GETGEO, &geo) == 0 && geo.heads != 0 && geo.sectors != 0) {
        Out.HasGeometry = true;
        Out.Heads = geo.heads;
        Out.SectorsPerTrack = geo.sectors;
    }
    return true;
}

bool PReadAll(int Fd, void* Buffer, uint64_t Count, uint64_t Offset) {
    auto* p = static_cast<uint8_t*>(Buffer);
    if (Fd < 0) return false;
    // Subtracting instead of adding keeps the check itself from overflowing; the end of the range
    // must fit a signed 64-bit offset.
    if (Offset > static_cast<uint64_t>(INT64_MAX) || Count > static_cast<uint64_t>(INT64_MAX) - Offset)
        return false;
    while (Count > 0) {
        const size_t want = Count > (1u << 30) ? (1u << 30) : static_cast<size_t>(Count);
        const ssize_t n = ::pread(Fd, p, want, static_cast<off_t>(Offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Zero bytes means the end was reached with Count still unmet.
        if (n == 0) return false;
        p += n;
        Offset += static_cast<uint64_t>(n);
        Count -= static_cast<uint64_t>(n);
    }
    return true;
}

bool IsRightsError(int Err) { return Err == EACCES || Err == EPERM; }

std::string OpenErrorText(const std::string& Path, int Err) {
    if (IsRightsError(Err))
        return "Cannot open " + Path +
               " for reading: permission denied. Reading disks needs the rights of the "
               "disk group or of root.";
    return "Cannot open " + Path + " for reading: " + std::strerror(Err);
}

}  // namespace rec::os
