// Read-only access to block devices and image files: open, size, sector size,
// geometry, and whole-buffer positional reads. Nothing here ever writes.
#pragma once

#include <cstdint>
#include <string>

namespace rec::os {

// A sector size that a device or an answer may report: a power of two from 512 to 32768.
bool IsValidSectorSize(uint64_t Size);

struct TBlockDeviceSize {
    uint64_t Bytes = 0;          // size of the device or file in bytes
    uint32_t SectorSize = 512;   // logical sector size (validated)
    bool HasGeometry = false;    // the driver answered a geometry request with non-zero values
    uint32_t Heads = 0;
    uint32_t SectorsPerTrack = 0;
};

// Opens Path for reading only (close-on-exec). Returns the descriptor or -1 with errno set.
int OpenReadOnly(const std::string& Path);
void CloseHandle(int& Fd);

// Size, sector size and geometry of an open block device; a regular file is
// sized by its length with 512-byte sectors. False when the size cannot be found
// or the device reports a sector size that is not valid.
bool QueryBlockDevice(int Fd, TBlockDeviceSize& Out);

// Reads exactly Count bytes at Offset (retrying interrupted and partial reads).
// False on an error or when the end of the device comes first.
bool PReadAll(int Fd, void* Buffer, uint64_t Count, uint64_t Offset);

// The message for a device that could not be opened (errno Err).
std::string OpenErrorText(const std::string& Path, int Err);
// True for the errors that mean "no rights" (EACCES, EPERM).
bool IsRightsError(int Err);

}  // namespace rec::os
