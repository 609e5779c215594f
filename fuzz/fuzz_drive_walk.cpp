// Mounts the input as a FAT or NTFS volume (by its boot sector) on a device in
// memory, of the sector size the input picks, and walks every folder, the
// deleted ones included.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_file.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_structures.h"
#include "fuzz/fuzz_device.h"

namespace {

using namespace rec;

// The recursive walk enters every folder itself.
bool Visit(TCustomItem& Item, void*) {
    if (auto* f = dynamic_cast<TFATFile*>(&Item)) {
        f->ComputeCondition();
        // A save never writes more than the entry claims; a read along FAT
        // copy 1 stops where the file's clusters do.
        if (f->SaveSize() > f->Size) __builtin_trap();
        TFATStream stream(f, 1);
        uint8_t buf[4096];
        for (int i = 0; i < 64 && stream.Read(buf, sizeof buf) > 0; ++i) {
        }
    }
    return true;
}

}  // namespace

// The first byte picks the device's sector size (512 << (byte & 3)); the
// volume follows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Input, size_t InputSize) {
    if (InputSize < 1 + 512) return 0;
    const uint8_t* Data = Input + 1;
    const size_t Size = InputSize - 1;
    fuzz::TFuzzDevice device(Data, Size, fuzz::SectorSizeOf(Input[0]));
    const bool ntfs = IsNTFSBootSector(TBytes(Data, 512));
    std::unique_ptr<TCustomDrive> drive;
    if (ntfs) drive = std::make_unique<TNTFSdrive>();
    else drive = std::make_unique<TFATdrive>();
    drive->Device = &device;
    drive->PartSectors = ntfs ? device.TotalSec : 0;
    if (!drive->MountDrive(true, true)) return 0;
    if (auto* n = dynamic_cast<TNTFSdrive*>(drive.get()); n && n->Deleted) n->FindDeleted(nullptr);
    ChildFilter = {0, 0, 1};
    if (drive->Root) drive->Root->ForEachChild(Visit, nullptr);
    ChildFilter = {1, 1, 1};
    if (drive->Deleted) drive->Deleted->ForEachChild(Visit, nullptr);
    return 0;
}
