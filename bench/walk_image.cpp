// Walks every drive of an image file (FAT or NTFS) through the engine and reports how fast.
//   walk_image [--list] [--save-session FILE] IMAGE
//   walk_image [--list] --load-session FILE
// Finds the drives of the image through the drive list (its partition tables,
// or the image as one volume), reads every folder (deleted ones included; below
// "Deleted" only the deleted items count) and prints
//   drives=D files=F folders=G seconds=S files_per_second=R peak_rss_mb=M
// With --list, one line per file or folder comes first, tab-separated: drive
// index, F or D, live, deleted or lost, size in bytes, condition code, and the
// path from the drive's top folder (Root/docs/a.txt, Deleted/docs/_ile.txt).
// --save-session keeps every folder read and writes the drive list to FILE
// after the walk; --load-session walks what FILE holds instead of an image.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>
#include <string>

#include "engine/devices/device_list.h"
#include "engine/devices/local_device.h"
#include "engine/drives/drive_list.h"
#include "engine/fat/fat_directory.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_file.h"
#include "engine/ntfs/ntfs_drive.h"
#include "foundation/format.h"
#include "foundation/stream.h"

namespace {

using namespace rec;

struct TWalk {
    bool List = false;
    int DriveIndex = 0;
    uint64_t Files = 0;
    uint64_t Folders = 0;
    std::string Out;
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
        if (auto* f = dynamic_cast<TFATFile*>(file); f && f->Condition == cndUnknown) f->ComputeCondition();
    } else {
        ++W.Folders;
    }
    if (!W.List) return true;
    const char* state = (Item.Flags & ifDeleted) ? "deleted" : (Item.Flags & ifLost) ? "lost" : "live";
    W.Out += Format("%d\t%s\t%s\t%u\t%u\t", W.DriveIndex, file ? "F" : "D", state, file ? file->Size : uint64_t{0},
                    Item.Condition);
    W.Out += ItemPath(Item);
    W.Out += '\n';
    if (W.Out.size() > (1 << 20)) {
        std::cout << W.Out;
        W.Out.clear();
    }
    return true;
}

// Reads every folder below Folder and keeps what was read (for a session).
void KeepTree(TCustomDirectory& Folder, int Level) {
    if (Level > MaxDirDepth) return;
    if (!Folder.Children) Folder.ReadChildren();
    for (auto& c : *Folder.Children)
        if (TCustomDirectory* d = c->AsDirectory()) KeepTree(*d, Level + 1);
}

// Every top folder that reads from the disk, with the filter the folder tree
// gives it.
void WalkDrive(TCustomDrive& Drive, TWalk& W, bool Keep) {
    const auto walk = [&](TCustomDirectory* Folder, TChildFilter Filter) {
        if (!Folder) return;
        ChildFilter = Filter;
        if (Keep) KeepTree(*Folder, 0);
        const bool deletedOnly = Filter.DeletedOnly != 0;
        Folder->ForEachChild([&W, deletedOnly](TCustomItem& Item, void*) { return Visit(Item, W, deletedOnly); },
                             nullptr);
    };
    // The deleted items of an NTFS drive are found once, as opening it in the folder tree does.
    if (auto* ntfs = dynamic_cast<TNTFSdrive*>(&Drive); ntfs && ntfs->Deleted && !ntfs->Deleted->Children)
        ntfs->FindDeleted(nullptr);
    walk(Drive.Root.get(), {0, 0, 1});
    walk(Drive.Deleted.get(), {1, 1, 1});
}

// The drives of the image: its partition tables when sector 0 looks like a
// partition table (the signature without a boot sector's jump), else one volume.
bool DetectImageDrives(const std::string& Image, TDeviceList& Devices, TDriveList& Drives) {
    auto device = std::make_unique<TImageFileDevice>();
    device->BytesPerSec = 512;
    std::error_code ec;
    const std::string path = std::filesystem::absolute(Image, ec).string();
    if (!device->OpenImageFile(ec ? Image : path)) return false;
    std::vector<uint8_t> head(512);
    if (device->ReadSec(1, head.data(), false, 0) && head[510] == 0x55 && head[511] == 0xAA && head[0] != 0xEB)
        device->InfoFlags |= 1;
    Drives.DetectDrives(Devices.Add(std::move(device)));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    TWalk w;
    std::string image, saveSession, loadSession;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--list")
            w.List = true;
        else if ((a == "--save-session" || a == "--load-session") && i + 1 < argc)
            (a == "--save-session" ? saveSession : loadSession) = argv[++i];
        else if (a.rfind("--", 0) == 0)
            usage = true;
        else
            image = a;
    }
    if (usage || image.empty() == loadSession.empty() || (!loadSession.empty() && !saveSession.empty())) {
        std::cerr << "usage: walk_image [--list] [--save-session FILE] IMAGE\n"
                     "       walk_image [--list] --load-session FILE\n";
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
    const int drives = driveList.Count();
    for (int i = 0; i < drives; ++i) {
        w.DriveIndex = i;
        WalkDrive(*driveList.Items(i), w, !saveSession.empty());
    }
    if (drives == 0 && loadSession.empty()) std::cerr << "walk_image: no FAT or NTFS drive found on " << image << "\n";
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
    std::cout << Format("drives=%d files=%u folders=%u seconds=%.3f files_per_second=%.0f peak_rss_mb=%.1f\n", drives,
                        w.Files, w.Folders, seconds, rate, static_cast<double>(ru.ru_maxrss) / 1024.0);
    return drives > 0 ? 0 : 1;
}
