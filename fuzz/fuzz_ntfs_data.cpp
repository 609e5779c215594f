// The data of one NTFS file, read through TNTFSStream: the input is the file's
// MFT record (record 16), one further record (17, for an attribute list to
// name) and the volume's clusters from cluster 64 on, on a small volume of
// 512-byte clusters whose $MFT (records 0 to 23) this target writes. The file
// is made from its record as a folder read makes it (sizes, compressed and
// encrypted flags), read whole in chunks of the sizes the input's last byte
// picks and at a few seek positions; a small encrypted file is also exported
// raw (its $EFS stream) into a private folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/model/save_target.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_items.h"
#include "fuzz/fuzz_device.h"

namespace {

using namespace rec;

constexpr size_t kRecord = 1024;
constexpr uint64_t kMftLcn = 16, kMftRecords = 24, kDataLcn = 64;
// The most bytes read from one file (a sparse file may claim terabytes).
constexpr uint64_t kMaxRead = 4 << 20;

void Put(std::vector<uint8_t>& B, size_t At, uint64_t V, int Width) {
    for (int i = 0; i < Width; ++i) B[At + i] = static_cast<uint8_t>(V >> (8 * i));
}

// Boot sector, the $MFT record, the two records of the input, its clusters.
std::vector<uint8_t> Volume(const uint8_t* Data, size_t Size) {
    const size_t records = 2 * kRecord;
    const size_t rest = Size - records;
    const uint64_t sectors = kDataLcn + (rest + 511) / 512;
    std::vector<uint8_t> v(sectors * 512, 0);
    v[0] = 0xEB, v[1] = 0x52, v[2] = 0x90;
    std::memcpy(&v[3], "NTFS    ", 8);
    Put(v, 11, 512, 2), Put(v, 13, 1, 1), Put(v, 40, sectors, 8), Put(v, 48, kMftLcn, 8), Put(v, 56, 2, 8);
    Put(v, 64, 0xF6, 4), Put(v, 68, 0xF4, 4);
    v[510] = 0x55, v[511] = 0xAA;
    // Record 0: its unnamed data attribute maps the 24 records.
    const size_t r0 = kMftLcn * 512;
    std::memcpy(&v[r0], "FILE", 4);
    Put(v, r0 + 4, 48, 2), Put(v, r0 + 6, 3, 2), Put(v, r0 + 16, 1, 2), Put(v, r0 + 20, 56, 2), Put(v, r0 + 22, 1, 2);
    Put(v, r0 + 24, 136, 4), Put(v, r0 + 28, kRecord, 4);
    const size_t a = r0 + 56;
    Put(v, a, AttrData, 4), Put(v, a + 4, 72, 4), Put(v, a + 8, 1, 1), Put(v, a + 10, 64, 2);
    Put(v, a + 24, kMftRecords * 2 - 1, 8), Put(v, a + 32, 64, 2);
    for (int f : {40, 48, 56}) Put(v, a + f, kMftRecords * kRecord, 8);
    const uint8_t runs[] = {0x11, uint8_t(kMftRecords * 2), uint8_t(kMftLcn), 0};
    std::memcpy(&v[a + 64], runs, sizeof runs);
    Put(v, a + 72, AttrEnd, 4);
    std::memcpy(&v[r0 + 16 * kRecord], Data, records);
    std::memcpy(&v[kDataLcn * 512], Data + records, rest);
    return v;
}

// A private folder for the raw exports, made once.
const std::string& ExportFolder() {
    static const std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "fuzz_ntfs_data.XXXXXX").string();
        return ::mkdtemp(t.data()) ? t : std::string();
    }();
    return dir;
}

void ReadWhole(TNTFSFile& File, uint8_t Pick) {
    static const int64_t kChunks[] = {1, 511, 4096, 65536};
    std::vector<uint8_t> buf(65536);
    auto stream = File.CreateStream(true);
    const int64_t chunk = kChunks[Pick & 3];
    uint64_t total = 0;
    while (total < kMaxRead) {
        const int64_t n = stream->Read(buf.data(), chunk);
        if (n <= 0) break;
        if (n > chunk) __builtin_trap();
        total += static_cast<uint64_t>(n);
    }
    if (total > File.Size) __builtin_trap();
    const int64_t size = stream->Seek(0, TSeekOrigin::soEnd);
    for (const int64_t at : {int64_t{0}, size / 2, size - 1, size}) {
        stream->Seek(at, TSeekOrigin::soBeginning);
        stream->Read(buf.data(), 4096);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 2 * kRecord + 1) return 0;
    const uint8_t pick = Data[Size - 1];
    const std::vector<uint8_t> image = Volume(Data, Size - 1);
    fuzz::TFuzzDevice device(image.data(), image.size(), 512);
    TNTFSdrive drive;
    drive.Device = &device;
    drive.PartSectors = device.TotalSec;
    if (!drive.MountDrive(true, false) || !drive.Lost) return 0;
    TRecordBuffer record = drive.NewRecordBuffer();
    TFileNameValue name;
    if (!drive.ReadFileRecord(16, record.data(), 0)) return 0;
    if (!FindBestFileName(record, name)) name.Name = u"file";
    name.Flags &= ~FileNameFlagDirectory;
    AddChildFromRecord(*drive.Lost, name, (pick & 4) != 0, record, 16);
    for (auto& child : *drive.Lost->Children) {
        auto* file = dynamic_cast<TNTFSFile*>(child.get());
        if (!file) continue;
        ReadWhole(*file, pick);
        if ((file->Attributes & AttrFlagEncrypted) && file->Size <= kMaxRead && !ExportFolder().empty()) {
            SaveContext.TargetRoot = ExportFolder();
            SaveContext.IgnoreErrors = 1;
            SaveContext.ReplaceAll = 1;
            file->SaveToEncrypted(ExportFolder() + "/");
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(ExportFolder(), ec))
                std::filesystem::remove(e.path(), ec);
        }
    }
    return 0;
}
