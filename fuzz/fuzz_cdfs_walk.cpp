// Mounts the input as the one data track of a disc (2048-byte sectors, its
// volume descriptors from sector 16 on) on a device in memory, and walks every
// volume and directory with the recursive walk.
#include <cstddef>
#include <cstdint>

#include "engine/cdfs/cdfs_drive.h"
#include "tests/fixtures/memory_device.h"

using namespace rec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 17 * 2048) return 0;
    testing::TMemoryDevice device(Data, Size, 2048);
    MakeDataTrackToc(static_cast<uint32_t>(device.TotalSec), device.TOC);
    TCDFSDrive drive;
    drive.Device = &device;
    if (!drive.MountDrive(true, true)) return 0;
    drive.AddDriveToTreeLeft();
    ChildFilter = {0, 0, 1};
    drive.Root->ForEachChild([](TCustomItem&, void*) { return true; }, nullptr);
    return 0;
}
