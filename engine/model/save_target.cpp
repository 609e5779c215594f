/*
 * Creates, fills and stamps the files that a save writes, and tells whether a target folder lies
 * on the disk being read. The parts share SaveContext: target root, buffer, names made in the
 * fresh folder, totals and last error text. A TSaveTarget goes through Create, Write, SetTimes and
 * then Close or ReleaseHandle; a write after SetTimes would change the write time again. For the
 * device test, numbers are traced to their whole disk through sysfs, so two partitions of one disk
 * count as the same device.
 */
#include "engine/model/save_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/devices/device.h"
#include "engine/devices/ldisk_io.h"
#include "engine/devices/local_device.h"
#include "engine/devices/pdisk_io.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/model/custom_item.h"
#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "foundation/translation.h"
#include "platform/os/file_system.h"

namespace rec {

TSaveContext SaveContext;

std::vector<uint8_t>& SaveBuffer() {
    // The buffer only grows, and growing zeroes it; after BufferSize is lowered, size() stays
    // larger than BufferSize.
    if (SaveContext.Buffer.size() < SaveContext.BufferSize) SaveContext.Buffer.assign(SaveContext.BufferSize, 0);
    return SaveContext.Buffer;
}

int ShowSaveMessage(const std::string& Text, unsigned Flags) {
    // With IgnoreErrors set no box appears and the answer is IDOK, even if Flags offers other
    // buttons.
    int result = IDOK;
    if (!SaveContext.IgnoreErrors) result = MessageBox(Text, "", Flags);
    if (SaveContext.StatusDialog) SaveContext.StatusDialog->PauseTimeEstimate();
    return result;
}

bool WriteSaveData(TSaveTarget& Target, const uint8_t* Data, uint64_t Count) {
    if (Target.Write(Data, Count)) return true;
    const char* en = "Could not write to destination file: %s!";
    ShowSaveMessage(FormatUntrusted(TranslateText(en), en, Target.Path()), MB_OK | MB_ICONWARNING);
    return false;
}

void SetSaveProgressTexts(const std::string& Target) {
    if (!SaveContext.StatusDialog) return;
    const char* en = "File: %s";
    SaveContext.StatusDialog->SetTexts(TranslateText("Saving files..."),
                                       FormatUntrusted(TranslateText(en), en, ShortenPath(Target, 30)), "", "", "");
}

std::string SaveTargetPath(const std::string& Folder, const std::string& Name) {
    return IncludeTrailingBackslashW(Folder) + CleanFileNameComponent(Name);
}

namespace {

// The record key of Path's last component when Path lies in the run's fresh
// folder and the name is ASCII (a target that ignores case folds those
// alike); "" otherwise: the disk must be asked.
std::string FreshKey(const std::string& Path) {
    const std::string& fresh = SaveContext.FreshFolder;
    // FreshFolder has to end in a slash. With "/t/F/", the path "/t/F/A.txt" gives "a.txt", while
    // "/t/F/sub/x" gives "" because of its inner slash.
    if (fresh.empty() || Path.size() <= fresh.size() || Path.compare(0, fresh.size(), fresh) != 0) return {};
    std::string name = Path.substr(fresh.size());
    for (char& c : name) {
        if (c == '/' || static_cast<unsigned char>(c) >= 0x80) return {};
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

}  // namespace

// A name in the fresh folder that is not recorded counts as free without asking the disk. This
// holds only while everything made there is reported to NoteSaveTargetMade.
bool SaveTargetTaken(const std::string& Path) {
    const std::string key = FreshKey(Path);
    // A name the run made may differ in case only: the disk tells.
    return (key.empty() || SaveContext.FreshNames.count(key) > 0) && os::NameTaken(Path);
}

void NoteSaveTargetMade(const std::string& Path) {
    const std::string key = FreshKey(Path);
    if (!key.empty()) SaveContext.FreshNames.insert(key);
}

namespace {

// The local offset of the DOS stamps of one hour, from mktime once: mktime
// asks the disk for the time zone on every call.
struct TOffsetSlot {
    // No real key has this value: date and hour together reach 0x1FFFFF at most.
    uint32_t Key = UINT32_MAX;
    time_t Offset = 0;
    // False records that mktime failed for this hour, so it is not asked again.
    bool Valid = false;
};

struct timespec DosToTime(uint16_t Date, uint16_t Time) {
    // UTIME_OMIT makes futimens leave that time alone; it is the result for a missing date or one
    // that cannot be converted.
    struct timespec t{0, UTIME_OMIT};
    if (Date == 0) return t;
    struct tm lt{};
    // DOS years count from 1980, tm_year from 1900, and seconds are stored halved. Date 0x5A21
    // with time 0x6BCF gives 2025-01-01 13:30:30.
    lt.tm_year = ((Date >> 9) & 0x7F) + 80;
    lt.tm_mon = ((Date >> 5) & 0x0F) - 1;
    lt.tm_mday = Date & 0x1F;
    lt.tm_hour = (Time >> 11) & 0x1F;
    lt.tm_min = (Time >> 5) & 0x3F;
    lt.tm_sec = (Time & 0x1F) * 2;
    // Fields out of range (month 0 or 13, day 0, hour 24 and on) are left to mktime.
    const bool plain = lt.tm_mon >= 0 && lt.tm_mon < 12 && lt.tm_mday >= 1 && lt.tm_hour < 24 && lt.tm_min < 60 &&
                       lt.tm_sec < 60;
    static TOffsetSlot slots[256];
    // The hour is part of the key because the offset can change within a day. A day spans 32 keys,
    // so 256 slots hold eight days in a row; a clash only costs another mktime.
    const uint32_t key = (uint32_t{Date} << 5) | static_cast<uint32_t>(lt.tm_hour);
    TOffsetSlot& slot = slots[key % 256];
    struct tm utc = lt;
    // Reads the local fields as if they were UTC. The distance to the true time is the offset: one
    // hour east of UTC it is 3600. Copies are passed because both calls may rewrite the fields.
    const time_t asUtc = ::timegm(&utc);
    if (!plain || slot.Key != key) {
        struct tm local = lt;
        // -1 leaves it to mktime whether daylight saving time applied.
        local.tm_isdst = -1;
        const time_t s = ::mktime(&local);
        if (!plain) {
            if (s == static_cast<time_t>(-1)) return t;
            t.tv_sec = s;
            t.tv_nsec = 0;
            return t;
        }
        slot = {key, asUtc - s, s != static_cast<time_t>(-1)};
    }
    if (!slot.Valid) return t;
    t.tv_sec = asUtc - slot.Offset;
    t.tv_nsec = 0;
    return t;
}

// An existing plain file opened for replacing: never a link, a device or a fifo.
int OpenForReplace(const std::string& Path) {
    // O_NONBLOCK keeps the open from waiting on a fifo. O_TRUNC is left out so that nothing is
    // emptied before fstat has shown a plain file.
    const int fd = ::open(Path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
        // Kept before close can change errno. For something other than a plain file no call has
        // failed, so EINVAL is reported.
        const int err = errno == 0 || S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        errno = err ? err : EINVAL;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

bool TSaveTarget::Create(const std::string& Folder, const std::string& Name, bool ReadOnly, const std::string& Suffix,
                         bool ReplaceOwn) {
    Close();
    FWritten = 0;
    FPath = SaveTargetPath(Folder, Name + Suffix);
    const std::string& root = SaveContext.TargetRoot;
    // The path must be absolute and, if a target root is set, lie below it.
    if ((!root.empty() && !PathIsUnder(root, FPath)) || FPath.empty() || FPath[0] != '/') {
        FError = EACCES;
        SaveContext.LastError = std::strerror(FError);
        return false;
    }
    // O_EXCL creates only a new file; a name already there gives EEXIST and is replaced only with
    // ReplaceAll or ReplaceOwn. Mode 0444 does not hinder writing through this handle.
    FFd = ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ReadOnly ? 0444 : 0644);
    if (FFd >= 0) NoteSaveTargetMade(FPath);
    if (FFd < 0 && errno == EEXIST && (SaveContext.ReplaceAll || ReplaceOwn)) FFd = OpenForReplace(FPath);
    FError = FFd < 0 ? errno : 0;
    if (FFd < 0) SaveContext.LastError = std::strerror(FError);
    return FFd >= 0;
}

bool TSaveTarget::Write(const uint8_t* Data, uint64_t Count) {
    if (FFd < 0) return false;
    while (Count > 0) {
        // At most 1 GiB at a time: 2.5 GiB go out as 1, 1 and 0.5. The totals grow after each
        // complete piece, so a failed piece is not counted.
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(Count, 1u << 30));
        if (!os::WriteAll(FFd, Data, piece)) {
            FError = errno ? errno : EIO;
            SaveContext.LastError = std::strerror(FError);
            return false;
        }
        Data += piece;
        Count -= piece;
        FWritten += piece;
        SaveContext.SavedBytes += piece;
    }
    return true;
}

void TSaveTarget::SetTimes(const TCustomItem& Item) {
    if (FFd < 0) return;
    // futimens expects the access time first, then the write time.
    struct timespec ts[2] = {DosToTime(Item.AccessDate, Item.AccessTime), DosToTime(Item.WriteDate, Item.WriteTime)};
    ::futimens(FFd, ts);
}

int TSaveTarget::ReleaseHandle() {
    // The caller now owns the handle and must close it; Close no longer touches it.
    const int fd = FFd;
    FFd = -1;
    return fd;
}

void TSaveTarget::Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

namespace {

// The whole disk of a partition's device number (the number itself otherwise).
uint64_t WholeDiskOf(uint64_t Number) {
    // For 8:1 the link may resolve to a folder ending in sda/sda1. Only a partition has a
    // "partition" entry there, and the parent's "dev" then reads 8:0. If a step fails, the number
    // is returned as it came.
    const std::string link = "/sys/dev/block/" + std::to_string(major(Number)) + ":" + std::to_string(minor(Number));
    char real[PATH_MAX];
    if (!::realpath(link.c_str(), real)) return Number;
    const std::string dir = real;
    if (!os::NameTaken(dir + "/partition")) return Number;
    const std::string parent = dir.substr(0, dir.rfind('/'));
    const std::string text = os::ReadSmallFile(parent + "/dev", 32);
    unsigned maj = 0, min = 0;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return Number;
    maj = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
    min = static_cast<unsigned>(std::strtoul(text.c_str() + colon + 1, nullptr, 10));
    return makedev(maj, min);
}

void AddNode(const std::string& Path, std::vector<uint64_t>& Out) {
    struct stat st{};
    if (Path.empty() || ::stat(Path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return;
    // st_rdev is the device the node stands for; st_dev would be the file system that holds the
    // node.
    Out.push_back(st.st_rdev);
    const uint64_t whole = WholeDiskOf(st.st_rdev);
    if (whole != st.st_rdev) Out.push_back(whole);
}

}  // namespace

std::vector<uint64_t> SourceDeviceNumbers(TDevice* Device) {
    std::vector<uint64_t> out;
    auto* local = dynamic_cast<TLocalDevice*>(Device);
    // A null device or one that is not local gives an empty list, which TargetOnDevices answers
    // with false.
    if (!local) return out;
    if (local->driver == 0 && PDiskIO) AddNode(PDiskIO->DiskPath(local->DriveNumber), out);
    if (local->driver == 1 && LDiskIO) {
        if (const os::TVolumeEntry* v = LDiskIO->Volume(local->DriveNumber)) {
            AddNode("/dev/" + v->Name, out);
            AddNode("/dev/" + v->DiskName, out);
        }
    }
    return out;
}

bool TargetOnDevices(const std::string& Folder, const std::vector<uint64_t>& Numbers) {
    if (Numbers.empty()) return false;
    struct stat st{};
    if (::stat(Folder.c_str(), &st) != 0) return false;
    const uint64_t volume = st.st_dev;
    const uint64_t whole = WholeDiskOf(volume);
    for (uint64_t n : Numbers) {
        const uint64_t nWhole = WholeDiskOf(n);
        // Whole disks are compared too: a source on 8:1 and a target on 8:2 both lead to 8:0 and
        // match.
        if (n == volume || n == whole || nWhole == volume || nWhole == whole) return true;
    }
    return false;
}

}  // namespace rec
