// Mounts the input as a FAT or NTFS volume (by its boot sector) on a device in
// memory and walks every folder, the deleted ones included.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/devices/device.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_file.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_structures.h"

namespace {

using namespace rec;

class TMemoryDevice : public TDevice {
public:
    TMemoryDevice(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {
        BytesPerSec = 512;
        TotalSec = Size / 512;
        Name = "memory";
    }
    bool ReadRaw(uint32_t Count, void* Buffer, uint64_t LBA) override {
        const uint64_t bytes = uint64_t{Count} * 512;
        if (LBA > FSize / 512 || bytes > FSize - LBA * 512) return false;
        std::memcpy(Buffer, FData + LBA * 512, bytes);
        return true;
    }

private:
    const uint8_t* FData;
    size_t FSize;
};

// The recursive walk enters every folder itself.
bool Visit(TCustomItem& Item, void*) {
    if (auto* f = dynamic_cast<TFATFile*>(&Item)) f->ComputeCondition();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 512) return 0;
    TMemoryDevice device(Data, Size);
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
