// Mounts the input as a disc of 2048-byte sectors on a device in memory and
// walks every volume and directory with the recursive walk. The last 1908
// bytes are the two TOC answers (804 bytes format 0, 1104 bytes format 2);
// an input whose first TOC byte pair is 0xFFFF is read instead as the one
// data track of an image, with a TOC made for it.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/cdfs/cdfs_drive.h"
#include "tests/fixtures/buffer_device.h"

using namespace rec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    constexpr size_t tocBytes = TOCSize + FullTOCSize;
    if (Size < 17 * 2048 + tocBytes) return 0;
    const uint8_t* toc = Data + Size - tocBytes;
    testing::TBufferDevice device(Data, Size - tocBytes, 2048);
    if (toc[0] == 0xFF && toc[1] == 0xFF) {
        MakeDataTrackToc(static_cast<uint32_t>(device.TotalSec), device.TOC);
    } else {
        std::copy_n(toc, TOCSize, device.TOC.begin());
        std::copy_n(toc + TOCSize, FullTOCSize, device.FullTOC.begin());
    }
    TCDFSDrive drive;
    drive.Device = &device;
    if (!drive.MountDrive(true, true)) return 0;
    drive.AddDriveToTreeLeft();
    ChildFilter = {0, 0, 1};
    drive.Root->ForEachChild([](TCustomItem&, void*) { return true; }, nullptr);
    return 0;
}
