// The lost-data search of an NTFS volume: the input is a volume as for
// fuzz_drive_walk (its first byte picks the sector size, 512 << (byte & 3);
// bit 2 turns the file masks on, bit 3 the rebuilding of folders off). The
// search reads every cluster no live file holds, makes items of the records
// it finds there and rebuilds their folders; each item found is then read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/devices/device_services.h"
#include "engine/model/model_records.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_items.h"
#include "engine/ntfs/ntfs_structures.h"
#include "foundation/options.h"
#include "fuzz/fuzz_device.h"

namespace {

using namespace rec;

void ReadFound(TCustomDirectory& Folder, int Depth) {
    if (!Folder.Children || Depth > 8) return;
    std::vector<uint8_t> buf(65536);
    for (auto& child : *Folder.Children) {
        if (TCustomDirectory* d = child->AsDirectory()) {
            ReadFound(*d, Depth + 1);
        } else if (TCustomFile* f = child->AsFile()) {
            auto stream = f->CreateStream(true);
            for (int i = 0; stream && i < 16 && stream->Read(buf.data(), static_cast<int64_t>(buf.size())) > 0; ++i) {
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Input, size_t InputSize) {
    if (InputSize < 1 + 512) return 0;
    const uint8_t* Data = Input + 1;
    fuzz::TFuzzDevice device(Data, InputSize - 1, fuzz::SectorSizeOf(Input[0]));
    if (!IsNTFSBootSector(TBytes(Data, 512))) return 0;
    TOptions& options = DeviceOptions();
    options.FindLostFiles = false;  // the signature scan has targets of its own
    options.FindFilesMask = (Input[0] & 4) != 0;
    options.FilesMaskList = {"*.TXT", "?o*"};
    options.RebuildFolderStruc = (Input[0] & 8) == 0;
    TNTFSdrive drive;
    drive.Device = &device;
    drive.PartSectors = device.TotalSec;
    if (!drive.MountDrive(true, false)) return 0;
    FindLostDataParams = {0, nullptr};
    drive.FindLostData();
    if (drive.Lost) ReadFound(*drive.Lost, 0);
    return 0;
}
