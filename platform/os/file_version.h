// The version record of a program or shared library: four numbers stamped into
// the file at build time (an ELF section of its own), read back with a bounded
// reader that never trusts the file's offsets.
#pragma once

#include <cstdint>
#include <string>

namespace rec::os {

struct FileVersionInfo {
    uint16_t Major = 0;
    uint16_t Minor = 0;
    uint16_t Release = 0;
    uint16_t Build = 0;
};

// Name of the section that holds the record.
inline constexpr const char* kFileVersionSection = "rec_fileversion";
// Layout: "FVER", u16 record size (16), u16 zero, then Major, Minor, Release, Build as u16 LE.
inline constexpr unsigned kFileVersionRecordSize = 16;

// True and Info when FileName is an ELF file carrying the record.
bool ReadFileVersionInfo(const std::string& FileName, FileVersionInfo& Info);

}  // namespace rec::os
