// Walks every drive of an image file (FAT, NTFS, or an ISO 9660 image read as
// the one data track of a disc) through the engine and reports how fast.
//   walk_image [--list] [--save DIR] [--save-session FILE] IMAGE
//   walk_image [--list] [--save DIR] --load-session FILE
//   walk_image [--list] [--save DIR] --scan quick|full IMAGE
// Finds the drives of the image through the drive list (its partition tables,
// or the image as one volume), reads every folder (deleted ones included; below
// "Deleted" only the deleted items count) and prints
//   drives=D files=F folders=G seconds=S files_per_second=R peak_rss_mb=M
// With --list, one line per file or folder comes first, tab-separated: drive
// index, F or D, live, deleted or lost, size in bytes, condition code, and the
// path from the drive's top folder (Root/docs/a.txt, Deleted/docs/_ile.txt;
// Root/Track 1 (Data)/ISO9660-Supplementary/docs/a.txt on an ISO image).
// With --save, each drive's "Root" and "Deleted" are then saved into DIR
// through the drive's SaveTreeItems (DIR/Root/..., DIR/Deleted/...), its
// questions answered by a script (no replacing, names made unique, go on
// after errors, a file found by the automatic high-word trial kept), and the
// summary line ends with saved=N failed=K bytes=B skipped=S filled=L (S: the
// folders left out, too deep or named twice; L: the saved files in which
// unreadable sectors were filled with blanks). The signature database
// filesig.db beside walk_image serves that trial, as in the program.
// --save-session keeps every folder read and writes the drive list to FILE
// after the walk; --load-session walks what FILE holds instead of an image.
// --scan runs the quick or the full lost-drive scan of the whole image first
// (the full one with the FAT, NTFS and signature analysers) and walks the
// drives it adds with the others; a line
//   scan=quick|full drives_added=N scan_seconds=S
// comes before the summary.
// With --find-lost each drive's lost-data search runs after its walk (every
// cluster; the signature database filesig.db beside walk_image finds files by
// their content), and "Lost" and "Other Lost" are walked and listed too.
#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>
#include <string>
#include <unordered_set>

#include "engine/cdfs/cdfs_drive.h"
#include "engine/devices/device_list.h"
#include "engine/devices/local_device.h"
#include "engine/drives/drive_list.h"
#include "engine/drives/lost_drive_scan.h"
#include "engine/fat/fat_directory.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_file.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/raw/file_sig_database.h"
#include "engine/dialogs/file_dialogs.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/model/save_target.h"
#include "engine/model/tree_view.h"
#include "engine/raw/file_sig_database.h"
#include "engine/raw/program_sig_db.h"
#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/options.h"
#include "foundation/program_files.h"
#include "platform/ui/dialog_types.h"
#include "foundation/stream.h"

namespace {

using namespace rec;

struct TWalk {
    bool List = false;
    int DriveIndex = 0;
    bool Fat = false;  // the drive walked is a FAT drive (its files' condition is worked out here)
    uint64_t Files = 0;
    uint64_t Folders = 0;
    std::string Out;
    bool FindLost = false;                 // --find-lost
    TFileSigDataBase* Signatures = nullptr;  // for the files of the lost-data search
};

std::string ItemPath(TCustomItem& Item) {
    std::string path = Item.GetPath();
    for (char& c : path)
        if (c == '\\') c = '/';
    return path + "/" + Item.GetName();
}

bool Visit(TCustomItem& Item, TWalk& W, bool DeletedOnly) {
    // Below "Deleted" the live folders only lead to deleted items; they were
    // counted under "Root".
    if (DeletedOnly && !Item.IsDeleted()) return true;
    TCustomFile* file = Item.AsFile();
    if (file) {
        ++W.Files;
        if (W.Fat && file->Condition == cndUnknown)
            if (auto* f = dynamic_cast<TFATFile*>(file)) f->ComputeCondition();
    } else {
        ++W.Folders;
    }
    if (!W.List) return true;
    const char* state = (Item.Flags & ifDeleted) ? "deleted" : (Item.Flags & ifLost) ? "lost" : "live";
    const auto number = [&W](uint64_t V) {
        char digits[24];
        W.Out.append(digits, std::to_chars(digits, digits + sizeof digits, V).ptr);
        W.Out += '\t';
    };
    number(static_cast<uint64_t>(W.DriveIndex));
    W.Out += file ? "F\t" : "D\t";
    W.Out += state;
    W.Out += '\t';
    number(file ? file->Size : uint64_t{0});
    number(Item.Condition);
    W.Out += ItemPath(Item);
    W.Out += '\n';
    if (W.Out.size() > (1 << 20)) {
        std::cout << W.Out;
        W.Out.clear();
    }
    return true;
}

// Reads every folder below Folder and keeps what was read (for a session):
// each place once, in the order the walk enters them; a folder named again
// keeps an empty list, as the walk lists nothing below it.
void KeepTree(TCustomDirectory& Folder, int Level, std::unordered_set<uint64_t>& Kept) {
    if (Level > MaxDirDepth) return;
    if (!Folder.Children) Folder.ReadChildren();
    for (auto& c : *Folder.Children) {
        TCustomDirectory* d = c->AsDirectory();
        if (!d) continue;
        if (Kept.insert(d->FolderKey()).second) KeepTree(*d, Level + 1, Kept);
        else if (!d->Children) d->EnsureChildren();
    }
}

// The drive's lost-data search over every cluster, then its "Lost" and
// "Other Lost" walked as the folder tree shows them.
void FindLostAndWalk(TCustomDrive& Drive, TWalk& W) {
    TMainFormDouble form;
    form.FileSigDB = W.Signatures;
    TMainFormServices* oldForm = MainForm;
    MainForm = &form;
    FindLostDataParams = {0, nullptr};
    if (Drive.FindLostData()) {
        const auto visit = [&W](TCustomItem& Item, void*) { return Visit(Item, W, false); };
        ChildFilter = {0, 0, 1};
        if (Drive.Lost) Drive.Lost->ForEachChild(visit, nullptr);
        // The signature finds sit in type folders of the raw scan's own kind.
        if (Drive.OtherLost && Drive.OtherLost->Children) {
            for (auto& type : *Drive.OtherLost->Children) {
                Visit(*type, W, false);
                if (TCustomDirectory* d = type->AsDirectory()) d->ForEachChild(visit, nullptr);
            }
        }
    }
    MainForm = oldForm;
}

// Every top folder that reads from the disk, with the filter the folder tree
// gives it.
void WalkDrive(TCustomDrive& Drive, TWalk& W, bool Keep) {
    const auto walk = [&](TCustomDirectory* Folder, TChildFilter Filter) {
        if (!Folder) return;
        ChildFilter = Filter;
        if (Keep) {
            std::unordered_set<uint64_t> kept{Folder->FolderKey()};
            KeepTree(*Folder, 0, kept);
        }
        const bool deletedOnly = Filter.DeletedOnly != 0;
        Folder->ForEachChild([&W, deletedOnly](TCustomItem& Item, void*) { return Visit(Item, W, deletedOnly); },
                             nullptr);
    };
    // The tracks and volumes of a disc are found when it is put into the folder tree.
    if (auto* cd = dynamic_cast<TCDFSDrive*>(&Drive)) cd->AddDriveToTreeLeft();
    // The deleted items of an NTFS drive are found once, as opening it in the folder tree does.
    if (auto* ntfs = dynamic_cast<TNTFSdrive*>(&Drive); ntfs && ntfs->Deleted && !ntfs->Deleted->Children)
        ntfs->FindDeleted(nullptr);
    walk(Drive.Root.get(), {0, 0, 1});
    walk(Drive.Deleted.get(), {1, 1, 1});
    if (W.FindLost) FindLostAndWalk(Drive, W);
}

// The target-folder dialog of a scripted save: Dir, with the name proposed.
// Asked again within one save (Dir was refused), it cancels.
class TSaveFolderAnswer : public ui::IFileDialogs {
public:
    explicit TSaveFolderAnswer(std::string Dir) : FDir(std::move(Dir)) {}
    ui::TFileDialogResult FileDialog(const ui::TFileDialogRequest& Request) override {
        if (FAnswered) return {false, {}, 1};
        FAnswered = true;
        return {true, {FDir + "/" + Request.FileName}, 1};
    }
    void NextSave() { FAnswered = false; }

private:
    std::string FDir;
    bool FAnswered = false;
};

struct TSaveCounts {
    uint64_t Saved = 0, Failed = 0, Bytes = 0, Skipped = 0, Filled = 0;
};

// Saves the drive's "Root" and then its "Deleted" into Dir, each as the one
// selected row with its own node selected in the folder tree.
void SaveDrive(TCustomDrive& Drive, const std::string& Dir, TFileSigDataBase& Signatures, TSaveCounts& Counts) {
    TSaveFolderAnswer answer(Dir);
    ui::IFileDialogs* oldDialogs = FileDialogs;
    FileDialogs = &answer;
    const MessageBoxHandler oldBox = SetMessageBoxHandler([](const std::string& Text, const std::string&, unsigned) {
        const bool yes = Text.find("Do you want to continue?") != std::string::npos ||
                         Text.find("recovered using automatic data recovery") != std::string::npos;
        return yes ? IDYES : IDNO;
    });
    TMainFormDouble form;
    TTreeViewDouble folders;
    form.TreeLeft = &folders;
    form.FileSigDB = &Signatures;
    TMainFormServices* oldForm = MainForm;
    MainForm = &form;
    form.RootNode = folders.AddChild(nullptr, "Root", Drive.Root.get());
    form.DeletedNode = folders.AddChild(nullptr, "Deleted", Drive.Deleted.get());
    for (TTreeNode* node : {form.RootNode, form.DeletedNode}) {
        auto* top = node->Data() ? node->Data()->AsDirectory() : nullptr;
        if (!top) continue;
        folders.SelectedNode = node;
        TTreeViewDouble list;
        list.Selection.push_back(list.AddChild(nullptr, top->GetName(), top));
        answer.NextSave();
        Drive.SaveTreeItems(list);
        Counts.Saved += SaveContext.SavedFiles;
        Counts.Failed += SaveContext.FailedFiles;
        Counts.Bytes += SaveContext.SavedBytes;
        Counts.Skipped += SaveContext.SkippedItems;
        Counts.Filled += SaveContext.FilledFiles;
    }
    MainForm = oldForm;
    SetMessageBoxHandler(oldBox);
    FileDialogs = oldDialogs;
}

// The drives of the image, as the program opens it without questions: a
// disc's data track for an ISO 9660 image; its partition tables when sector 0
// looks like a partition table (the signature without a boot sector's jump);
// else one volume.
bool DetectImageDrives(const std::string& Image, TDeviceList& Devices, TDriveList& Drives) {
    auto device = std::make_unique<TImageFileDevice>();
    device->BytesPerSec = 512;
    std::error_code ec;
    const std::string path = std::filesystem::absolute(Image, ec).string();
    if (!device->OpenImageFile(ec ? Image : path)) return false;
    device->GuessPartitionTable();
    Drives.DetectDrives(Devices.Add(std::move(device)));
    return true;
}

// The scan of the image's device over all its sectors; the drives it adds.
int ScanImage(TDeviceList& Devices, TDriveList& Drives, const std::string& Kind, TFileSigDataBase& Signatures) {
    TDevice* device = Devices.Count() > 0 ? Devices.Items(0) : nullptr;
    if (!device || device->TotalSec == 0) return 0;
    TOptions options(nullptr);
    TMainFormDouble form;
    form.Options = &options;
    form.DriveList = &Drives;
    if (Kind == "full") form.FileSigDB = &Signatures;
    TMainFormServices* old = MainForm;
    MainForm = &form;
    const int added = Kind == "quick" ? FindLostDrivesQuick(*device, Drives, 0, device->TotalSec - 1)
                                      : FindLostDrives(*device, Drives, 0, device->TotalSec - 1);
    MainForm = old;
    return added;
}

}  // namespace

int main(int argc, char** argv) {
    TWalk w;
    std::string image, saveSession, loadSession, saveDir, scan;
    bool usage = false, save = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--list")
            w.List = true;
        else if (a == "--find-lost")
            w.FindLost = true;
        else if (a == "--save" && i + 1 < argc)
            save = true, saveDir = argv[++i];
        else if (a == "--scan" && i + 1 < argc)
            scan = argv[++i];
        else if ((a == "--save-session" || a == "--load-session") && i + 1 < argc)
            (a == "--save-session" ? saveSession : loadSession) = argv[++i];
        else if (a.rfind("--", 0) == 0)
            usage = true;
        else
            image = a;
    }
    if (save) {
        std::error_code ec;
        saveDir = std::filesystem::absolute(saveDir, ec).lexically_normal().string();
        while (saveDir.size() > 1 && saveDir.back() == '/') saveDir.pop_back();
        std::filesystem::create_directories(saveDir, ec);
    }
    if (usage || image.empty() == loadSession.empty() || (!loadSession.empty() && !saveSession.empty()) ||
        (save && saveDir.empty()) || (!scan.empty() && (scan != "quick" && scan != "full")) ||
        (!scan.empty() && image.empty())) {
        std::cerr << "usage: walk_image [--list] [--find-lost] [--save DIR] [--save-session FILE] IMAGE\n"
                     "       walk_image [--list] [--save DIR] --load-session FILE\n"
                     "       walk_image [--list] [--save DIR] --scan quick|full IMAGE\n";
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    TDeviceList devices;
    TDriveList driveList;
    if (!loadSession.empty()) {
        bool loaded = false;
        try {
            TFileStream in(loadSession, fmOpenRead);
            loaded = driveList.LoadFromStream(in, false, &devices);
        } catch (const EStreamError&) {
        }
        if (!loaded) {
            std::cerr << "walk_image: cannot load the session " << loadSession << "\n";
            return 1;
        }
    } else if (!DetectImageDrives(image, devices, driveList)) {
        std::cerr << "walk_image: cannot open " << image << "\n";
        return 1;
    }
    // One signature database serves the full scan, the saves and the lost-data search.
    TFileSigDataBase signatures;
    if (scan == "full" || save || w.FindLost) {
        LoadFileSigDataBase(signatures, ProgramDir(), "filesig.db");
        if (signatures.Signatures.empty())
            std::cerr << "walk_image: no signatures in " << signatures.FileName
                      << "; files are not found by their content\n";
        w.Signatures = &signatures;
    }
    if (!scan.empty()) {
        const auto scanStart = std::chrono::steady_clock::now();
        const int added = ScanImage(devices, driveList, scan, signatures);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - scanStart).count();
        w.Out += Format("scan=%s drives_added=%d scan_seconds=%.3f\n", scan, added, took);
        for (int i = driveList.Count() - added; i < driveList.Count(); ++i)
            w.Out += Format("scan drive %d: %s PartOfs=%u PartSectors=%u\n", i, driveList.Items(i)->Name,
                            driveList.Items(i)->PartOfs, driveList.Items(i)->PartSectors);
    }
    const int drives = driveList.Count();
    TSaveCounts counts;
    for (int i = 0; i < drives; ++i) {
        w.DriveIndex = i;
        w.Fat = dynamic_cast<TFATdrive*>(driveList.Items(i)) != nullptr;
        WalkDrive(*driveList.Items(i), w, !saveSession.empty());
        if (save) SaveDrive(*driveList.Items(i), saveDir, signatures, counts);
    }
    if (drives == 0 && loadSession.empty()) std::cerr << "walk_image: no FAT, NTFS or CD/DVD drive found on " << image << "\n";
    if (!saveSession.empty()) {
        bool saved = false;
        try {
            TFileStream out(saveSession, fmCreate);
            saved = driveList.SaveToStream(out, false);
        } catch (const EStreamError&) {
        }
        if (!saved) {
            std::cerr << "walk_image: cannot save the session " << saveSession << "\n";
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::cout << w.Out;
    const double rate = seconds > 0 ? static_cast<double>(w.Files) / seconds : 0.0;
    std::cout << Format("drives=%d files=%u folders=%u seconds=%.3f files_per_second=%.0f peak_rss_mb=%.1f", drives,
                        w.Files, w.Folders, seconds, rate, static_cast<double>(ru.ru_maxrss) / 1024.0);
    if (save)
        std::cout << Format(" saved=%u failed=%u bytes=%u skipped=%u filled=%u", counts.Saved, counts.Failed,
                            counts.Bytes, counts.Skipped, counts.Filled);
    std::cout << "\n";
    return drives > 0 ? 0 : 1;
}
