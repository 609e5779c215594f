// The input as a device of 512-byte sectors: shown to the FAT analyser as the
// sectors of a device scan, in order, with the drives of what it found built
// and walked; then, when the input mounts as a FAT volume, its lost-data
// search over every cluster and a walk of what it put below "Lost".
#include <cstddef>
#include <cstdint>

#include "engine/fat/fat_analyser.h"
#include "engine/fat/fat_drive.h"
#include "engine/model/custom_drive.h"
#include "tests/fixtures/fake_device.h"

namespace {

using namespace rec;

bool Visit(TCustomItem&, void*) { return true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 512) return 0;
    testing::TMemoryDevice device(std::vector<uint8_t>(Data, Data + Size / 512 * 512));
    {
        TFATAnalyser a;
        a.AnalyseSecStart(&device);
        for (uint64_t s = 0; s < device.TotalSec; ++s)
            a.AnalyseSec(&device, s, device.Bytes.data() + s * 512, static_cast<uint32_t>((device.TotalSec - s) * 512));
        a.AnalyseSecStop(nullptr);
        ChildFilter = {0, 0, 1};
        for (auto& d : a.AddedDrives)
            if (d->Root) d->Root->ForEachChild(Visit, nullptr);
    }
    TFATdrive drive;
    drive.Device = &device;
    if (drive.MountDrive(true, true) && drive.FindLostData() && drive.Lost) {
        ChildFilter = {0, 0, 1};
        drive.Lost->ForEachChild(Visit, nullptr);
    }
    return 0;
}
