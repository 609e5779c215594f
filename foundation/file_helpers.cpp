/*
 * Answers questions about files and folders through the os layer and finds unused names by
 * counting up. The two unique-name functions only look for a free name and rewrite their argument,
 * while the temp variant also creates the file.
 */
#include "foundation/file_helpers.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

#include <string_view>
#include <utility>

#include "foundation/dos_date.h"
#include "foundation/path_helpers.h"
#include "platform/os/file_system.h"
#include "platform/os/temp_folder.h"

namespace rec {

int32_t FileAgeW(const std::string& FileName) {
    time_t t = 0;
    if (!os::LastWriteTime(FileName, t)) return -1;
    tm local{};
    if (!localtime_r(&t, &local)) return -1;
    uint16_t date = 0, time = 0;
    if (!MakeDosDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                         local.tm_sec, date, time))
        return -1;
    // The date goes in the upper half: 0x3C21 and 0x6000 give 0x3C216000. From 2044 on the top bit
    // is set and the result is negative, so callers must test for -1 and not for values below
    // zero.
    return static_cast<int32_t>(static_cast<uint32_t>(date) << 16 | time);
}

bool FileExistsW(const std::string& FileName) {
    const auto kind = os::EntryKind(FileName);
    // Other kinds of entry, not just regular files, count as existing; a directory does not.
    return kind == os::TEntryKind::File || kind == os::TEntryKind::Other;
}

bool DirectoryExistsW(const std::string& Path) { return os::EntryKind(Path) == os::TEntryKind::Directory; }

bool RemoveFileW(const std::string& FileName) { return !FileName.empty() && ::unlink(FileName.c_str()) == 0; }

int64_t GetFileSize64W(const std::string& FileName) { return os::FileSize(FileName); }

namespace {

// Path's folder part (up to and with its last '/') and its last component.
std::pair<std::string_view, std::string_view> SplitLastComponent(std::string_view Path) {
    const size_t slash = Path.rfind('/');
    // Without a slash the folder part is empty and the whole path is the name.
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    return {Path.substr(0, start), Path.substr(start)};
}

}  // namespace

bool GetUniqueFileNameW(std::string& FileName) {
    // Both parts are views into FileName, so it may be overwritten only once the candidate is
    // complete and the loop is about to end.
    const auto [folder, name] = SplitLastComponent(FileName);
    const std::string ext = KeptExtension(name);
    const std::string_view stem = name.substr(0, name.size() - ext.size());
    for (uint64_t n = 0; n < (uint64_t{1} << 31); ++n) {
        // The number and the extension stay whole; the stem gives way.
        std::string candidate = std::string(folder) + FitNameBytes(stem, std::to_string(n) + ext);
        if (!os::NameTaken(candidate)) {
            FileName = std::move(candidate);
            return true;
        }
    }
    return false;
}

bool GetUniqueDirectoryW(std::string& Dir) {
    if (Dir.size() <= 3) return false;
    std::string base = Dir;
    // Dropping a closing delimiter puts the number behind the name: "/x/data/" is tried as
    // "/x/data0", and the result has no closing delimiter.
    if (IsPathDelimiter(base.back())) base.pop_back();
    const auto [folder, name] = SplitLastComponent(base);
    for (uint64_t n = 0; n < (uint64_t{1} << 31); ++n) {
        std::string candidate = std::string(folder) + FitNameBytes(name, std::to_string(n));
        if (!os::NameTaken(candidate)) {
            Dir = std::move(candidate);
            return true;
        }
    }
    return false;
}

std::string GetUniqueTempFileNameW(const std::string& Ext) {
    const std::string folder = os::PrivateTempFolder();
    if (folder.empty()) return {};
    for (int n = 0; n <= 9999; ++n) {
        const std::string path = folder + "/" + CleanFileNameComponent("REC" + std::to_string(n) + Ext);
        // Exclusive creation claims the name in one step. The empty file stays behind after the
        // close, so the next call moves on to another number.
        const int fd = os::CreateExclusiveFile(path, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is worth another number; any other error ends the search with "".
        if (errno != EEXIST) return {};
    }
    return {};
}

uint64_t GetDiskFreeBytes(const std::string& Root) { return os::DiskFreeBytes(Root); }

}  // namespace rec
