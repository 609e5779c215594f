// Walks every drive of an image file (FAT or NTFS) through the engine and reports how fast.
//   walk_image [--list] IMAGE
// Mounts each drive, reads every folder (deleted ones included; below
// "Deleted" only the deleted items count) and prints
//   drives=D files=F folders=G seconds=S files_per_second=R peak_rss_mb=M
// With --list, one line per file or folder comes first, tab-separated: drive
// index, F or D, live, deleted or lost, size in bytes, condition code, and the
// path from the drive's top folder (Root/docs/a.txt, Deleted/docs/_ile.txt).
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <vector>
#include <string>

#include "engine/devices/local_device.h"
#include "engine/fat/fat_directory.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_file.h"
#include "engine/ntfs/ntfs_drive.h"
#include "foundation/format.h"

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

// Every top folder that reads from the disk, with the filter the folder tree
// gives it.
void WalkDrive(TCustomDrive& Drive, TWalk& W) {
    const auto walk = [&](TCustomDirectory* Folder, TChildFilter Filter) {
        if (!Folder) return;
        ChildFilter = Filter;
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

}  // namespace

int main(int argc, char** argv) {
    TWalk w;
    std::string image;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--list")
            w.List = true;
        else
            image = a;
    }
    if (image.empty()) {
        std::cerr << "usage: walk_image [--list] IMAGE\n";
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    TImageFileDevice device;
    device.BytesPerSec = 512;
    if (!device.OpenImageFile(image)) {
        std::cerr << "walk_image: cannot open " << image << "\n";
        return 1;
    }
    int drives = 0;
    // Until the drive list exists the image is one drive from sector 0: NTFS
    // when its boot sector says so, else FAT.
    std::vector<uint8_t> boot(std::max<size_t>(device.BytesPerSec, 512));
    const bool ntfs = device.ReadSec(1, boot.data(), false, 0) && IsNTFSBootSector(boot);
    std::unique_ptr<TCustomDrive> drive;
    if (ntfs) drive = std::make_unique<TNTFSdrive>();
    else drive = std::make_unique<TFATdrive>();
    drive->Device = &device;
    drive->PartSectors = ntfs ? device.TotalSec : 0;
    if (drive->MountDrive(true, true)) {
        ++drives;
        WalkDrive(*drive, w);
    } else {
        std::cerr << "walk_image: no " << (ntfs ? "NTFS" : "FAT") << " drive at sector 0 of " << image << "\n";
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
