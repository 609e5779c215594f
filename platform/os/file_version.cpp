/*
 * Finds one named section in an ELF file and decodes the version numbers stored in it. The path
 * leads from the file header to the section table, then to the table of section names, and last to
 * the matching section. Offsets and lengths taken from the file are compared with its size before
 * they are used for reading. Info is assigned only after the record has passed its checks, so a
 * false result leaves it as it was.
 */
#include "platform/os/file_version.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace rec::os {

namespace {

struct Fd {
    int fd;
    // Closes the descriptor on each of the reader's many early returns.
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool ReadAt(int fd, uint64_t offset, void* buf, size_t size) {
    auto* p = static_cast<uint8_t*>(buf);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
        // The end of the file counts as failure too, so true means that the whole range was
        // filled.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Starts at the last byte, the most significant one: the bytes 34 12 give 0x12 first and then
// 0x1234.
uint64_t Le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

constexpr uint64_t kMaxSections = 65535;
constexpr uint64_t kMaxNameTable = 1 << 20;

}  // namespace

bool ReadFileVersionInfo(const std::string& FileName, FileVersionInfo& Info) {
    Fd f{::open(FileName.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return false;
    const off_t fileSize = ::lseek(f.fd, 0, SEEK_END);
    if (fileSize <= 0) return false;
    const auto size = static_cast<uint64_t>(fileSize);

    uint8_t hdr[64] = {};
    // An ELF header takes 52 bytes in the 32-bit format and 64 in the 64-bit one.
    if (size < 52 || !ReadAt(f.fd, 0, hdr, size >= 64 ? 64 : 52)) return false;
    if (std::memcmp(hdr, "\x7F" "ELF", 4) != 0 || hdr[5] != 1 /* little-endian */) return false;
    const bool is64 = hdr[4] == 2;
    if (!is64 && hdr[4] != 1) return false;
    const uint64_t shoff = is64 ? Le(hdr + 0x28, 8) : Le(hdr + 0x20, 4);
    const uint64_t shentsize = is64 ? Le(hdr + 0x3A, 2) : Le(hdr + 0x2E, 2);
    const uint64_t shnum = is64 ? Le(hdr + 0x3C, 2) : Le(hdr + 0x30, 2);
    const uint64_t shstrndx = is64 ? Le(hdr + 0x3E, 2) : Le(hdr + 0x32, 2);
    const uint64_t minEnt = is64 ? 64 : 40;
    if (shnum == 0 || shnum > kMaxSections || shentsize < minEnt || shstrndx >= shnum) return false;
    // The order matters: once shoff is known to be within the file, size - shoff cannot wrap
    // around. The product cannot overflow, as both factors are below 65536.
    if (shoff > size || shnum * shentsize > size - shoff) return false;

    std::vector<uint8_t> table(static_cast<size_t>(shnum * shentsize));
    if (!ReadAt(f.fd, shoff, table.data(), table.size())) return false;
    auto sectionAt = [&](uint64_t i, uint64_t& name, uint64_t& offset, uint64_t& length) {
        const uint8_t* s = table.data() + i * shentsize;
        name = Le(s, 4);
        offset = is64 ? Le(s + 0x18, 8) : Le(s + 0x10, 4);
        length = is64 ? Le(s + 0x20, 8) : Le(s + 0x14, 4);
    };

    uint64_t n = 0, strOff = 0, strLen = 0;
    sectionAt(shstrndx, n, strOff, strLen);
    if (strLen == 0 || strLen > kMaxNameTable || strOff > size || strLen > size - strOff) return false;
    // The extra zero byte ends the last name even when the table in the file does not.
    std::vector<char> names(static_cast<size_t>(strLen) + 1, '\0');
    if (!ReadAt(f.fd, strOff, names.data(), static_cast<size_t>(strLen))) return false;

    const std::string wanted = kFileVersionSection;
    for (uint64_t i = 0; i < shnum; ++i) {
        uint64_t nameOff = 0, off = 0, len = 0;
        sectionAt(i, nameOff, off, len);
        if (nameOff >= strLen || wanted != names.data() + nameOff) continue;
        // The first section with the wanted name decides; if its record is unusable, the search
        // does not go on.
        if (len < kFileVersionRecordSize || off > size || kFileVersionRecordSize > size - off) return false;
        uint8_t rec[kFileVersionRecordSize];
        if (!ReadAt(f.fd, off, rec, sizeof rec)) return false;
        if (std::memcmp(rec, "FVER", 4) != 0 || Le(rec + 4, 2) != kFileVersionRecordSize) return false;
        Info.Major = static_cast<uint16_t>(Le(rec + 8, 2));
        Info.Minor = static_cast<uint16_t>(Le(rec + 10, 2));
        Info.Release = static_cast<uint16_t>(Le(rec + 12, 2));
        Info.Build = static_cast<uint16_t>(Le(rec + 14, 2));
        return true;
    }
    return false;
}

}  // namespace rec::os
