// Wiping: each chosen file of a mounted volume is overwritten in place with
// 0xAA through the file system and then removed; folders are emptied the same
// way and removed. Every path is walked from the volume's mount point one name
// at a time (no links, no other volume), so nothing but the chosen files is
// ever written.
#include "engine/model/drive_wiping.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_set>

#include "engine/devices/ldisk_io.h"
#include "engine/devices/local_device.h"
#include "engine/dialogs/dialog_texts.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/dialogs/wipe_report.h"
#include "engine/model/custom_drive.h"
#include "engine/model/tree_view.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/translation.h"
#include "platform/os/volume_files.h"

namespace rec {

namespace {

// Lines go to the report window when there is one; with Wipeform null they are dropped, so the
// wipe code can report without checking first.
void Report(const std::string& Line) {
    if (Wipeform) Wipeform->AddLine(Line);
}

// The drive flags of drives that are not the volume's own file system as the
// system mounts it.
constexpr uint32_t kNotTheMountedDrive =
    dfRebuilt | dfFoundByScan | dfQuickFormatted | dfFromSession | dfNotMounted | dfUnreadable | dfDeviceMissing;

// Finds the device behind the drive, or null when its files cannot be reached through a mounted
// volume. A null Drive.Device is refused too, because the cast then gives null. WipeMountPoint and
// WipeDriveRefusal both decide by this one test, so they cannot disagree about which drives
// qualify.
const TLocalDevice* VolumeDevice(const TCustomDrive& Drive) {
    const auto* d = dynamic_cast<const TLocalDevice*>(Drive.Device);
    if (!d || d->driver != 1 || d->DeviceType == 5 || !LDiskIO) return nullptr;
    const os::TVolumeEntry* v = LDiskIO->Volume(d->DriveNumber);
    if (!v || v->Kind == os::TVolumeKind::CdRom) return nullptr;
    return d;
}

// The state of one WipeTreeItems run.
struct TWipeRunState {
    os::TVolumeFolder Volume;
    std::string MountPoint;
    TStatusDialog* Status = nullptr;
    // The folders being wiped, outermost first (a folder met again inside
    // itself is a damaged tree and is not entered).
    std::vector<uint64_t> OpenFolders;
    // The items wiped from the volume. They are taken out of the tree only at
    // the end of the run, all in one pass per folder, so that every item the
    // run still holds stays valid and no list is searched once per item.
    std::unordered_set<TCustomItem*> Removed;
};

// Points at the state of the run in progress and is null outside of one. WipeTreeItems points it
// at a local variable and puts the former value back at the end, so nothing may keep this pointer
// beyond the run.
TWipeRunState* Run = nullptr;

bool IsFolder(const TCustomItem& Item) { return const_cast<TCustomItem&>(Item).AsDirectory() != nullptr; }

// Without a status dialog this stays false, so such a run goes on to its end.
bool Cancelled() { return Run && Run->Status && Run->Status->Cancelled; }

// Builds the path for messages only; files are opened by their names, not by this text. A mount
// point of "/mnt/usb" with the names docs and a gives "/mnt/usb/docs/a". A mount point of "/"
// already ends in a slash and gets no second one.
std::string ShownPath(const std::vector<std::string>& Names) {
    std::string p = Run ? Run->MountPoint : std::string();
    if (p.empty() || p.back() != '/') p += '/';
    for (size_t i = 0; i < Names.size(); ++i) {
        if (i) p += '/';
        p += Names[i];
    }
    return p;
}

void ShowCounters(TCustomDrive& Drive) {
    if (Run && Run->Status)
        Run->Status->SetTexts("", "", DialogTextF("Erased files: %d", Drive.ErasedFiles),
                              DialogTextF("Erased folders: %d", Drive.ErasedFolders), "");
    // Pending messages are handled even without a dialog. A cancel may arrive here, so callers
    // test Cancelled() again afterwards.
    ProcessMainFormMessages();
}

// Item, or a folder it lies in, was wiped in this run.
bool Gone(const TCustomItem& Item) {
    // The depth limit ends the climb even if damaged parent links form a ring.
    int depth = 0;
    for (const TCustomItem* i = &Item; i && depth <= MaxDirDepth; i = i->Parent, ++depth)
        if (Run->Removed.count(const_cast<TCustomItem*>(i))) return true;
    return false;
}

// Drops the children read for this run only; those wiped are forgotten with them.
void DropChildren(TCustomDirectory& Folder) {
    // An explicit stack takes the place of recursion, so a deep tree does not use up the call
    // stack.
    std::vector<TCustomDirectory*> todo{&Folder};
    while (!todo.empty()) {
        TCustomDirectory* d = todo.back();
        todo.pop_back();
        if (!d->Children) continue;
        for (auto& c : *d->Children) {
            // The pointer has to leave Removed before the item is freed below. Otherwise
            // FreeRemoved would later read the Parent of an item that no longer exists.
            Run->Removed.erase(c.get());
            if (TCustomDirectory* sub = c->AsDirectory()) todo.push_back(sub);
        }
    }
    Folder.Children.reset();
}

// Takes the wiped items out of their folders (those inside a wiped folder go with it).
void FreeRemoved() {
    // The folders are collected before anything is freed, and only those that stay in the tree.
    // With dir and dir/sub both wiped, only the parent of dir is collected: dir takes sub along
    // when it is freed, and a pointer to dir kept here would then dangle.
    std::unordered_set<TCustomDirectory*> parents;
    for (TCustomItem* i : Run->Removed)
        if (i->Parent && !Gone(*i->Parent)) parents.insert(i->Parent);
    for (TCustomDirectory* p : parents)
        if (p->Children)
            std::erase_if(*p->Children, [](const std::unique_ptr<TCustomItem>& c) { return Run->Removed.count(c.get()); });
    // The set now holds pointers to freed items, so it is emptied at once. A second call then
    // finds nothing to do.
    Run->Removed.clear();
}

// The folder that holds the last name of Names.
os::TFd OpenHolder(const std::vector<std::string>& Names, int& Error) {
    // Names must hold at least one name. With a single name the list passed on is empty, which
    // stands for the folder at the mount point itself.
    return Run->Volume.OpenFolder(std::vector<std::string>(Names.begin(), Names.end() - 1), Error);
}

}  // namespace

std::string WipeMountPoint(const TCustomDrive& Drive) {
    const TLocalDevice* d = VolumeDevice(Drive);
    return d ? LDiskIO->CurrentMountPoint(d->DriveNumber) : std::string();
}

std::string WipeDriveRefusal(const TCustomDrive& Drive) {
    // The tests run from the cheapest to the one that touches the volume: first the kind of
    // device, then the drive's flags, last the mount itself.
    if (!VolumeDevice(Drive))
        return TranslateText(
            "Files/ folders on this device cannot be wiped. Please choose a logical drive in the drive selection.");
    if ((Drive.Flags & kNotTheMountedDrive) || Drive.PartOfs != 0)
        return TranslateText(
            "Files/ folders of a rebuilt, found or loaded drive cannot be wiped. Please choose a logical drive in the "
            "drive selection.");
    const std::string mount = WipeMountPoint(Drive);
    // This volume is opened only to learn whether it can be reached and written. WipeTreeItems
    // opens its own for the run.
    os::TVolumeFolder volume;
    int err = 0;
    if (mount.empty() || !volume.Open(mount, err))
        return DialogTextF("Drive %s is not mounted; its files cannot be wiped.", Drive.GetDisplayName());
    if (volume.ReadOnly())
        return DialogTextF("Drive %s is not mounted read-write; its files cannot be wiped.", Drive.GetDisplayName());
    return {};
}

std::vector<std::string> WipePathNames(const TCustomDrive& Drive, const TCustomItem& Item) {
    // Names are gathered from the item upwards and turned round at the end. For b in folder a
    // under Root the list grows from {b} to {b, a}; Root has no parent and adds no name, and the
    // result is {a, b}. StoredName is used here, while messages show GetName.
    std::vector<std::string> names{Item.StoredName()};
    const TCustomDirectory* top = const_cast<TCustomItem&>(Item).AsDirectory();
    for (const TCustomDirectory* p = Item.Parent; p; p = p->Parent) {
        // A chain deeper than MaxDirDepth is treated as damaged and gives no path, which also ends
        // the walk on parent links that form a ring.
        if (names.size() > static_cast<size_t>(MaxDirDepth)) return {};
        top = p;
        if (p->Parent) names.push_back(p->StoredName());
    }
    // The climb has to end at this drive's own Root. An item under another top folder, such as
    // Deleted or Searched, ends at a different object and gets no path.
    if (!top || top != Drive.Root.get()) return {};
    if (!Item.Parent) return {};  // "Root" itself
    std::reverse(names.begin(), names.end());
    return names;
}

namespace {

// Why Item of a drive whose items can be wiped cannot be wiped itself.
std::string ItemRefusal(const TCustomDrive& Drive, const TCustomItem& Item) {
    // The message names the kind of the chosen item, even when the flag that rules it out sits on
    // one of the folders above it.
    const bool folder = IsFolder(Item);
    int depth = 0;
    // Each folder on the way up is checked as well as the item, because a file without flags
    // inside a deleted folder has no dependable place on the volume. The top folder has no parent
    // and is not checked here.
    for (const TCustomItem* i = &Item; i && i->Parent; i = i->Parent) {
        if (i->Flags != 0 || ++depth > MaxDirDepth)
            return folder ? DialogTextF("Cannot wipe deleted or lost folder: %s", Item.GetName())
                          : DialogTextF("Cannot wipe deleted or lost file: %s", Item.GetName());
    }
    // An item of another drive is refused before its path is asked for. An empty path means it is
    // Root itself or lies outside Root.
    if (Item.Drive != &Drive || WipePathNames(Drive, Item).empty())
        return DialogTextF("Cannot wipe %s: only files and folders under \"Root\" can be wiped.", Item.GetName());
    // The metadata files of an NTFS volume ($MFT, $Bitmap, $Extend, ...) are
    // the file system itself.
    if (Item.Parent == Drive.Root.get() && Item.StoredName().rfind('$', 0) == 0 &&
        const_cast<TCustomDrive&>(Drive).GetFileSystemName() == "NTFS")
        return DialogTextF("Cannot wipe %s: it is part of the file system.", Item.GetName());
    return {};
}

}  // namespace

std::string WipeItemRefusal(const TCustomDrive& Drive, const TCustomItem& Item) {
    // ItemRefusal does not look at the drive's state, so the drive is asked first. WipeTreeItems
    // calls the two parts separately, which lets it check the drive once instead of once per item.
    const std::string refusal = WipeDriveRefusal(Drive);
    return refusal.empty() ? ItemRefusal(Drive, Item) : refusal;
}

// Works in two passes over the selected rows: the first adds up the sizes for the progress
// display, the second wipes. WipeFile and WipeDirectory answer 0 or 2, where 2 is an error and a
// cancel is seen through Cancelled(). The result is true only if no item failed and nothing was
// cancelled, so an empty selection that is not cancelled gives true.
bool TCustomDrive::WipeTreeItems(TTreeView& Tree) {
    DebugLogTime("TCustomDrive.WipeTreeItems: entered ------------------------------------------", 1);
    TWipeRunState state;
    TWipeRunState* outer = Run;
    Run = &state;
    // Cleans up on every way out, exceptions included. It is declared after state and so is
    // destroyed before it. FreeRemoved and the closing of the dialog both use Run, so they come
    // before the outer pointer is put back.
    struct TRunEnd {
        TCustomDrive& D;
        TWipeRunState* Outer;
        ~TRunEnd() {
            FreeRemoved();
            // Swapping with an empty vector gives the buffer's memory back; clear() would keep it
            // allocated.
            std::vector<uint8_t>().swap(D.WipeBuffer);
            if (Run && Run->Status) Run->Status->Close();
            Run = Outer;
            DebugLog("------------------------------------------", 1);
        }
    } end{*this, outer};
    // The buffer is filled once and each write takes its first bytes. WipeFile counts on it being
    // filled, because an empty buffer would turn its first write into an error.
    WipeBuffer.assign(WipeBufferSize, 0xAA);
    DebugLogTime("TCustomDrive.WipeTreeItems: determining overall size of files to be wiped...", 1);
    TMainFormDisabled off;
    state.Status = StatusDialog;
    if (state.Status) {
        state.Status->UpdateInterval = 500;
        state.Status->Start(TranslateText("Wipe..."), TranslateText("Wiping is in progress - please wait."),
                            DialogTextF("Wiped files: %d", 0), DialogTextF("Wiped folders: %d", 0), "", true, true,
                            false);
        state.Status->Show();
    }
    // The items are taken before anything changes: wiping frees them.
    std::vector<TCustomItem*> items;
    for (TTreeNode* row : Tree.SelectedRows())
        if (row && row->Data()) items.push_back(row->Data());
    DebugLogF(1, "TCustomDrive.WipeTreeItems: Tree.SelectedCount is: %d", items.size());

    ChildFilter.FilterDeleted = 0;
    ChildFilter.DeletedOnly = 0;
    ChildFilter.Recursive = 1;
    // The volume is opened once for the run; every path starts there.
    std::string driveRefusal = WipeDriveRefusal(*this);
    // A refused drive does not end the run: the second pass still visits the items, so the refusal
    // is reported and counts as an error.
    if (driveRefusal.empty()) {
        state.MountPoint = WipeMountPoint(*this);
        int err = 0;
        // The mount may have changed since WipeDriveRefusal looked at it, so opening and write
        // access are tested again on the handle that the run really uses.
        if (!state.Volume.Open(state.MountPoint, err) || state.Volume.ReadOnly())
            driveRefusal =
                DialogTextF("Drive %s is not mounted read-write; its files cannot be wiped.", GetDisplayName());
    }
    uint64_t total = 0;
    for (TCustomItem* item : items) {
        if (!driveRefusal.empty() || item->Flags != 0) continue;
        if (TCustomFile* f = item->AsFile()) {
            total += f->Size;
        } else if (TCustomDirectory* d = item->AsDirectory()) {
            d->ForEachChild(
                [&total](TCustomItem& Child, void*) {
                    // Files with flags are left out of the total because WipeDirectory passes them
                    // over. Counting them would leave the progress short of its end.
                    if (TCustomFile* cf = Child.AsFile(); cf && cf->Flags == 0) total += cf->Size;
                    // Adding up a large folder can take long, so messages are handled for each
                    // child and a cancel stops the walk by returning false.
                    ProcessMainFormMessages();
                    return !Cancelled();
                },
                nullptr);
        }
        if (Cancelled()) break;
    }
    DebugLogF(1, "TCustomDrive.WipeTreeItems: ...overall size is: %d", total);
    Report(DialogTextF("Total data size: %d bytes", total));
    if (state.Status) {
        state.Status->Total = total;
        state.Status->UpdateInterval = 500;
    }
    bool errors = false;
    if (!Cancelled()) {
        ErasedFiles = ErasedFolders = 0;
        DebugLogF(1, "TCustomDrive.WipeTreeItems: itemcount is: %d", items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            TCustomItem* item = items[i];
            if (Gone(*item)) continue;  // wiped with a folder chosen before it
            // Starts as an error, so a refusal, an exception or an item that is neither file nor
            // folder needs no code of its own. Only a wipe method can bring it down to 0.
            int res = 2;
            try {
                const std::string refusal = driveRefusal.empty() ? ItemRefusal(*this, *item) : driveRefusal;
                if (TCustomDirectory* d = item->AsDirectory()) {
                    DebugLogF(1, "TCustomDrive.WipeTreeItems: item no %d is a folder", i);
                    if (refusal.empty()) res = WipeDirectory(*d);
                    else Report(refusal);
                } else if (TCustomFile* f = item->AsFile()) {
                    DebugLogF(1, "TCustomDrive.WipeTreeItems: item no %d is a file", i);
                    if (refusal.empty()) res = WipeFile(*f);
                    else Report(refusal);
                }
            } catch (const std::exception& e) {
                // One item's exception is logged and counted as an error, and the loop goes on
                // with the next item.
                LogException("TcustomDrive.WipeTreeItems: EXCEPTION2", e);
                res = 2;
            }
            DebugLogF(1, "TCustomDrive.WipeTreeItems: %d done, res=%d", i, res);
            if (res == 2) errors = true;
            ProcessMainFormMessages();
            if (Cancelled()) break;
        }
    }
    // From here on the pointers in items may be dangling, so this comes only after the loop is
    // done with them.
    FreeRemoved();
    const bool cancelled = Cancelled();
    Report("");
    // At least one folder is reported: two files wiped on their own read as 2 files in 1 folder,
    // while three files and two folders keep the 2.
    const uint32_t folders = std::max<uint32_t>(ErasedFolders, 1);
    Report(DialogTextF("%d file(s) in %d folder(s) wiped", ErasedFiles, folders));
    DebugLogF(1, "TCustomDrive.WipeTreeItems: %d files in %d directories wiped", ErasedFiles, folders);
    Report("");
    if (cancelled)
        Report(TranslateText("Wipe has been aborted by user"));
    else if (errors)
        Report(TranslateText("Wipe finished with write errors"));
    else
        Report(TranslateText("Wipe successfully finished"));
    return !cancelled && !errors;
}

// Opens the file, checks its size, overwrites it, forces the data out, closes it and only then
// removes the name. Each step depends on the one before it, so a failure leaves the file in place.
// The result is 0 for a wiped or cancelled file and 2 for the rest; only a wiped one is counted
// and put into Removed.
int TCustomDrive::WipeFile(TCustomFile& File) {
    if (!Run) return 2;
    const std::vector<std::string> names = WipePathNames(*this, File);
    if (names.empty()) return 2;
    const std::string path = ShownPath(names);
    const std::string name = names.back();
    int err = 0;
    // The same open folder serves for opening the file and for removing it, so both steps act in
    // one folder even if the path is renamed in between.
    os::TFd folder = OpenHolder(names, err);
    os::TFd fd;
    if (folder.Valid()) fd = Run->Volume.OpenFileForWriting(folder, name, err);
    if (!fd.Valid()) {
        Report(DialogTextF("Error: cannot get access to file %s, %d bytes. Code: %d, Msg: %s", path, File.Size, err,
                           os::ErrorMessage(err)));
        Report(TranslateText(
            "This file is probably used by another application or you do not have the rights to write to it."));
        DebugLogF(1, "TcustomDrive.WipeFile: exiting, result=%d", 2);
        return 2;
    }
    int result = 2;
    bool removed = false;
    struct stat st{};
    // The size is taken from the open file and not by its name, so it belongs to the very file
    // that will be written.
    if (::fstat(fd.Get(), &st) != 0) {
        // Without its size the file cannot be covered: it stays as it is.
        err = errno;
        Report(DialogTextF("Error: cannot get the size of file %s. Code: %d, Msg: %s", path, err,
                           os::ErrorMessage(err)));
    } else if (static_cast<uint64_t>(st.st_size) != File.Size) {
        // Another file under the same name, or one changed since the drive was read.
        Report(DialogTextF("Error: file %s has %d bytes, the list shows %d; it has changed and was not wiped.", path,
                           static_cast<uint64_t>(st.st_size), File.Size));
    } else {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        DebugLogTimeF(1, "TcustomDrive.WipeFile: wiping %s, size=%d", path, size);
        uint64_t pos = 0;
        int writeErr = 0;
        // With a 2097152-byte buffer, a file of 3145733 bytes takes one full write and one of
        // 1048581 bytes. A file of 0 bytes skips the loop and goes straight on to its removal.
        while (pos < size && !Cancelled()) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(size - pos, WipeBuffer.size()));
            const ssize_t w = ::pwrite(fd.Get(), WipeBuffer.data(), n, static_cast<off_t>(pos));
            // An interrupted call wrote nothing, so the same block is tried again from the same
            // position.
            if (w < 0 && errno == EINTR) continue;
            // A write of 0 bytes sets no errno. It is treated as EIO, since trying again could go
            // on for ever.
            if (w <= 0) {
                writeErr = w < 0 ? errno : EIO;
                break;
            }
            // A write may cover less than was asked for; the next one starts right behind the
            // bytes really written.
            pos += static_cast<uint64_t>(w);
            if (Run->Status) Run->Status->Advance(static_cast<uint64_t>(w));
            ProcessMainFormMessages();
        }
        // The new data must reach the device before the file is removed. Data still waiting in the
        // system's cache can be thrown away with a removed file, and the old contents would then
        // stay on the disk.
        if (pos == size && writeErr == 0 && ::fsync(fd.Get()) != 0) writeErr = errno;
        if (writeErr == 0 && pos == size) writeErr = fd.Close();
        if (writeErr != 0) {
            // Not all of it is overwritten: the file stays, and the run has an error.
            Report(DialogTextF("Error: cannot wipe file %s at position %d/%d bytes. Code: %d, Msg: %s", path, pos,
                               size, writeErr, os::ErrorMessage(writeErr)));
        } else if (pos < size) {
            // Cancelled: the file stays as far as it was overwritten.
            Report(DialogTextF("User canceled at file: %s, position %d", path, pos));
            // A cancel is no error. The callers stop because Cancelled() is true, not because of
            // this value. A cancel during the last block comes too late: pos equals size by then
            // and the file is removed.
            result = 0;
        } else {
            DebugLogTime("TcustomDrive.WipeFile: closing and deleting file...", 1);
            // The device and inode numbers come from the file that was overwritten, so the removal
            // is tied to that file and not just to its name.
            if (Run->Volume.Remove(folder, name, st.st_dev, st.st_ino, false, err)) {
                Report(DialogTextF("File wiped: %s, %d bytes", path, size));
                ++ErasedFiles;
                removed = true;
                result = 0;
            } else {
                Report(DialogTextF("Error: file %s was overwritten but could not be removed. Code: %d, Msg: %s", path,
                                   err, os::ErrorMessage(err)));
            }
        }
    }
    if (removed) Run->Removed.insert(&File);
    ShowCounters(*this);
    DebugLogF(1, "TcustomDrive.WipeFile: exiting, result=%d", result);
    return result;
}

// Wipes the children first, going down into subfolders, and removes the folder once no child
// failed. Failures travel upwards as 2, so a file that stays also keeps every folder above it. For
// dir/sub/two the order is two, sub, dir.
int TCustomDrive::WipeDirectory(TCustomDirectory& Folder) {
    if (!Run || Cancelled()) return 0;
    const uint64_t key = Folder.FolderKey();
    // Only the folders open on the current path are compared, which is enough to catch a ring. The
    // size limit also bounds the recursion when the keys do not repeat.
    if (Run->OpenFolders.size() >= static_cast<size_t>(MaxDirDepth) ||
        std::find(Run->OpenFolders.begin(), Run->OpenFolders.end(), key) != Run->OpenFolders.end()) {
        Report(DialogTextF("Error: folder %s lies inside itself (damaged folder); it was not wiped.", Folder.GetName()));
        return 2;
    }
    const bool top = Folder.Parent == nullptr;
    std::vector<std::string> names;
    struct stat st{};
    if (!top) {
        names = WipePathNames(*this, Folder);
        int err = 0;
        // The folder is opened before any child is touched. If its path cannot be followed,
        // nothing below it is wiped, and its identity is kept in st for the removal at the end.
        os::TFd self = names.empty() ? os::TFd() : Run->Volume.OpenFolder(names, err);
        if (!self.Valid() || ::fstat(self.Get(), &st) != 0) {
            Report(DialogTextF("Error: cannot get access to folder %s. Code: %d, Msg: %s", ShownPath(names), err,
                               os::ErrorMessage(err)));
            return 2;
        }
    }
    // Remembers whether this run loaded the list. If so and the folder stays, the list is dropped
    // again, while one that was there before is kept and only loses its wiped items.
    const bool readNow = !Folder.ChildrenRead();
    if (readNow) Folder.ReadChildren();
    Report(DialogTextF("Processing folder %s, %d items", Folder.GetName(), Folder.ChildCount()));
    DebugLogF(1, "TcustomDrive.WipeDirectory: processing folder %s, %d items", Folder.GetName(), Folder.ChildCount());
    // Wiping takes children out of the list: the walk goes over a copy.
    std::vector<TCustomItem*> children;
    if (Folder.Children)
        for (auto& c : *Folder.Children) children.push_back(c.get());
    Run->OpenFolders.push_back(key);
    bool errors = false;
    for (TCustomItem* child : children) {
        int res = 0;
        // Catching here keeps one bad child from ending the walk and makes sure pop_back below is
        // reached.
        try {
            // Children with flags are passed over without an error. The second test covers a child
            // that was chosen by itself and wiped before its folder's turn came.
            if (child->Flags != 0 || Run->Removed.count(child)) continue;
            if (TCustomFile* f = child->AsFile()) res = WipeFile(*f);
            else if (TCustomDirectory* d = child->AsDirectory()) res = WipeDirectory(*d);
        } catch (const std::exception& e) {
            LogException("TcustomDrive.WipeDirectory: EXCEPTION1", e);
            res = 2;
        }
        if (res == 2) errors = true;
        ShowCounters(*this);
        if (Cancelled()) break;
    }
    Run->OpenFolders.pop_back();
    // The folder stays after an error or a cancel. If both happened, the error decides the result.
    if (errors || Cancelled()) {
        if (readNow) DropChildren(Folder);
        return errors ? 2 : 0;
    }
    bool removed = top;
    if (!top) {
        int err = 0;
        os::TFd holder = OpenHolder(names, err);
        // The folder must be empty by now. A file on the volume that the tree does not list makes
        // the removal fail and is left untouched.
        removed = holder.Valid() && Run->Volume.Remove(holder, names.back(), st.st_dev, st.st_ino, true, err);
        if (!removed)
            DebugLogF(1, "TcustomDrive.WipeDirectory: %s not removed, code %d", ShownPath(names), err);
    }
    Report(removed ? DialogTextF("Folder %s has been wiped", Folder.GetName())
                   : DialogTextF("Error: could not remove folder %s.", Folder.GetName()));
    if (!removed) {
        if (readNow) DropChildren(Folder);
        return 2;
    }
    ++ErasedFolders;
    // A folder without a parent is in no child list it could be taken out of, so it does not go
    // into Removed.
    if (top) {
        if (readNow) DropChildren(Folder);
    } else {
        Run->Removed.insert(&Folder);
    }
    return 0;
}

}  // namespace rec
