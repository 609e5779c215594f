// Loads the input as a scan-session file and walks what it holds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/devices/device_list.h"
#include "engine/drives/drive_list.h"
#include "engine/model/custom_drive.h"
#include "foundation/stream.h"

using namespace rec;

namespace {

void Visit(TCustomItem& Item, int Depth) {
    if (auto* folder = Item.AsDirectory(); folder && Depth < 16)
        folder->ForEachChild(
            [Depth](TCustomItem& Child, void*) {
                Visit(Child, Depth + 1);
                return true;
            },
            nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TMemoryStream in(std::vector<uint8_t>(Data, Data + Size));
    TDeviceList devices;
    TDriveList drives;
    if (!drives.LoadFromStream(in, false, &devices)) return 0;
    for (int i = 0; i < drives.Count(); ++i) {
        TCustomDrive* d = drives.Items(i);
        for (TCustomDirectory* top : {d->Root.get(), d->Deleted.get()})
            if (top) Visit(*top, 0);
    }
    // What was loaded saves again.
    TMemoryStream out;
    drives.SaveToStream(out, false);
    return 0;
}
