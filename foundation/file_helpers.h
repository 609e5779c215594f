// File tests, unique names and free space. Host paths, UTF-8 as stored.
// Nothing here raises: failures are False, -1, 0 or "".
#pragma once

#include <cstdint>
#include <string>

namespace rec {

// Last-write time as local DOS date (high word) and time (low word); -1 when the
// file does not exist, is a folder or its date lies outside what DOS words hold
// (1980..2107).
int32_t FileAgeW(const std::string& FileName);
// The name is an existing file (not a folder), whatever its date.
bool FileExistsW(const std::string& FileName);
bool DirectoryExistsW(const std::string& Path);
bool RemoveFileW(const std::string& FileName);
// Size of the file opened for reading; -1 when it cannot be opened.
int64_t GetFileSize64W(const std::string& FileName);

// FileName := the first of StripFileExtW(FileName) + n + extension (n = 0, 1, ...)
// that nothing on disk is named; False and FileName unchanged after 2^31 tries.
bool GetUniqueFileNameW(std::string& FileName);
// Dir (a trailing separator removed) := the first Dir + n that nothing is named;
// False for texts of 3 characters or fewer.
bool GetUniqueDirectoryW(std::string& Dir);
// Creates (empty, mode 0600, exclusively) and returns the first free name
// "REC" + n + Ext (n = 0..9999) in the run's private temporary folder; "" when
// none could be created. Ext is cleaned as a name component.
std::string GetUniqueTempFileNameW(const std::string& Ext);
// Bytes the user may write on the file system holding Root (any path on it);
// 0 on failure.
uint64_t GetDiskFreeBytes(const std::string& Root);

}  // namespace rec
