// Runs the readers of files found by their signature over the input: the
// compound-file directory, the ZIP central directory and the Office tests, and
// the signature scan with both MPEG scanners over the input as sectors, and
// the end walkers of the types that mark their end, fed in pieces.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "engine/devices/device.h"
#include "engine/devices/device_services.h"
#include "engine/raw/file_end.h"
#include "engine/raw/file_sig_database.h"
#include "engine/raw/raw_analyser.h"
#include "engine/raw/zip_file.h"
#include "foundation/stream.h"
#include "platform/codecs/compound_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    rec::codecs::TCompoundFile cfb;
    if (cfb.Open(std::span<const uint8_t>(Data, Size))) (void)cfb.RootChildren();

    rec::TMemoryStream zipStream(std::vector<uint8_t>(Data, Data + Size));
    std::string type;
    uint32_t archiveSize = 0;
    rec::IsOfficeXml(nullptr, zipStream, type, archiveSize);

    static rec::TFileSigDataBase db;  // empty: the scanners decide alone
    rec::DeviceOptions().FindMPEGAudio = rec::DeviceOptions().FindMPEGVideo = true;
    rec::TDevice device;
    device.BytesPerSec = 512;
    device.TotalSec = Size / 512 + 1;
    rec::TRawAnalyser analyser;
    analyser.SigDB = &db;
    analyser.AnalyseSecStart(&device);
    for (size_t at = 0; at < Size; at += 512) {
        // Each sector sees exactly the bytes that follow it.
        std::vector<uint8_t> rest(Data + at, Data + Size);
        rest.resize(std::max<size_t>(rest.size(), 512), 0);
        analyser.AnalyseSec(&device, at / 512, rest.data(), static_cast<uint32_t>(rest.size()));
    }
    analyser.AnalyseSecStop(false);

    const size_t piece = Size > 0 ? size_t{Data[0]} + 1 : 1;
    for (const char* ext : {"JPG", "PNG", "GIF", "PDF", "MP3"}) {
        auto walker = rec::MakeFileEndFinder(ext);
        for (size_t at = 0; at < Size; at += piece) {
            walker->Feed(Data + at, std::min(piece, Size - at));
            walker->Commit(at / 2);
        }
        if (walker->EndAt(Size) > Size) __builtin_trap();
    }
    return 0;
}
