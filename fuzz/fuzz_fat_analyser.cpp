// Shows the input to the FAT analyser as the sectors of a device scan, in
// order, and builds the drives of what it found; each drive's folders are
// walked as far as they were built.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/devices/device.h"
#include "fuzz/fuzz_memory_device.h"
#include "engine/fat/fat_analyser.h"
#include "engine/model/custom_drive.h"

namespace {

using namespace rec;

bool Visit(TCustomItem&, void*) { return true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 512) return 0;
    TFuzzMemoryDevice device(Data, Size);
    TFATAnalyser a;
    a.AnalyseSecStart(&device);
    for (uint64_t s = 0; s < device.TotalSec; ++s)
        a.AnalyseSec(&device, s, Data + s * 512, static_cast<uint32_t>(Size - s * 512));
    a.AnalyseSecStop(nullptr);
    ChildFilter = {0, 0, 1};
    for (auto& d : a.AddedDrives)
        if (d->Root) d->Root->ForEachChild(Visit, nullptr);
    return 0;
}
