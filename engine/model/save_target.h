// What every file system's SaveTo shares with the saver: the run's record
// (copy buffer, progress dialog, answers given so far), the target file (made
// below the chosen folder only, never through a link, replacing only with the
// user's consent), the message boxes of a save, and the test whether a target
// folder lies on the device being recovered.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/model/folder_walk.h"

namespace rec {

class TCustomItem;
class TDevice;
class TStatusDialog;

struct TSaveContext {
    uint32_t FATNo = 0;  // FAT copy a FAT file follows: 0 consecutive, n copy n
    std::vector<uint8_t> Buffer;
    uint32_t BufferSize = 2 * 1024 * 1024;
    uint8_t CurrentDeleted = 0;
    uint8_t DeletedOnly = 0;
    uint8_t Recursive = 0;
    TStatusDialog* StatusDialog = nullptr;
    uint8_t ReplaceAll = 0;    // existing targets are replaced without asking
    uint8_t IgnoreErrors = 0;  // failed files are passed over, their messages suppressed
    uint8_t AutoRename = 0;
    // The folder the user chose; every target must lie below it ("" lets any
    // absolute folder be a target, for single saves outside a run).
    std::string TargetRoot;
    // Why the last target could not be made or written ("" when it could).
    std::string LastError;
    // Counts of the run: files saved and failed, bytes written; of the saved
    // files those with unreadable sectors filled with blanks; the folders left
    // out (too deep, or named again by a damaged folder) with what they hold.
    uint64_t SavedFiles = 0;
    uint64_t FailedFiles = 0;
    uint64_t SavedBytes = 0;
    uint64_t FilledFiles = 0;
    uint64_t SkippedItems = 0;
    // The folders the run saved: a folder that several entries name is saved once.
    TFolderWalk SavedFolders{"TCustomDrive.SaveDirectory"};
    // The folder (with a trailing '/') that this run made and saves into now,
    // and the names made in it since, ASCII lower-cased: an ASCII name not
    // among them is free without asking the disk. "" when the folder was there before.
    std::string FreshFolder;
    std::unordered_set<std::string> FreshNames;
    // The free bytes of FreeSpaceFolder when they were last asked for, and
    // SavedBytes then: one question per folder, not one per file.
    std::string FreeSpaceFolder;
    uint64_t FreeSpaceBytes = 0;
    uint64_t FreeSpaceAt = 0;
};
extern TSaveContext SaveContext;

// The copy buffer, made BufferSize long when it is shorter.
std::vector<uint8_t>& SaveBuffer();

// Shows Text unless errors are suppressed; the time estimate pauses either way.
// Returns the button (IDOK when nothing was shown).
int ShowSaveMessage(const std::string& Text, unsigned Flags);
// The progress dialog's texts for the file being saved to Target.
void SetSaveProgressTexts(const std::string& Target);

// One target file of a save.
class TSaveTarget {
public:
    TSaveTarget() = default;
    ~TSaveTarget() { Close(); }
    TSaveTarget(const TSaveTarget&) = delete;
    TSaveTarget& operator=(const TSaveTarget&) = delete;

    // Path := Folder (with a trailing '/') + Name cleaned as one component +
    // Suffix. Refused (EACCES) when Path does not lie below SaveContext's
    // TargetRoot. A new file is made exclusively; an existing one is reused
    // (and emptied) only with ReplaceAll and only when it is a plain file.
    // Never follows a link. ReplaceOwn reuses the file an earlier attempt of
    // the same save made. False with Error() set when nothing was opened.
    bool Create(const std::string& Folder, const std::string& Name, bool ReadOnly, const std::string& Suffix = "",
                bool ReplaceOwn = false);
    // Writes all bytes; the written ones count as saved.
    bool Write(const uint8_t* Data, uint64_t Count);
    bool Write(const std::vector<uint8_t>& Data) { return Write(Data.data(), Data.size()); }
    // Last-access and last-write times from the item's local DOS stamps.
    void SetTimes(const TCustomItem& Item);
    void Close();
    // Hands the open file to the caller, who closes it; -1 when none is open.
    int ReleaseHandle();
    bool IsOpen() const { return FFd >= 0; }
    const std::string& Path() const { return FPath; }
    int Error() const { return FError; }
    uint64_t Written() const { return FWritten; }

private:
    int FFd = -1;
    int FError = 0;
    uint64_t FWritten = 0;
    std::string FPath;
};

// Writes Count bytes of a file's data to Target; when that fails, shows
// "Could not write to destination file" (unless errors are suppressed) and
// answers False.
bool WriteSaveData(TSaveTarget& Target, const uint8_t* Data, uint64_t Count);

// The target path a save of Name into Folder uses (see TSaveTarget::Create).
std::string SaveTargetPath(const std::string& Folder, const std::string& Name);
// Path (a target path) names something already: asked of the disk, or of
// the run's record when Path lies in the folder the run made and saves into.
bool SaveTargetTaken(const std::string& Path);
// Records that the run made Path (a file or folder).
void NoteSaveTargetMade(const std::string& Path);

// The device numbers a source device covers: its block device and the whole
// disk that holds it (none for image files and for devices without a node).
std::vector<uint64_t> SourceDeviceNumbers(TDevice* Device);
// The file system holding Folder lies on one of Numbers: its device or the
// whole disk of its device is one of them or of their whole disks.
bool TargetOnDevices(const std::string& Folder, const std::vector<uint64_t>& Numbers);

}  // namespace rec
