// Loads a scan-session file whose drives read an image, walks what it holds,
// reads the data of its files from the image and saves the session again. The
// input is the session's length (u32, little-endian), the session, then the
// image: it is written as "fuzz-session.img" into a private folder, which is
// the current folder while the session loads, so that a session naming that
// relative path opens it (make_corpus.py saves the seeds that way).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/devices/device_list.h"
#include "engine/drives/drive_list.h"
#include "engine/model/custom_drive.h"
#include "foundation/stream.h"

using namespace rec;

namespace {

constexpr const char* kImageName = "fuzz-session.img";

// Reads each file (a few chunks) and enters each folder, down to a depth.
void Visit(TCustomItem& Item, int Depth, int& Files) {
    if (auto* folder = Item.AsDirectory(); folder && Depth < 16) {
        folder->ForEachChild(
            [Depth, &Files](TCustomItem& Child, void*) {
                Visit(Child, Depth + 1, Files);
                return true;
            },
            nullptr);
    } else if (auto* file = Item.AsFile(); file && Files < 256) {
        ++Files;
        std::vector<uint8_t> buf(65536);
        auto stream = file->CreateStream(true);
        for (int i = 0; stream && i < 8 && stream->Read(buf.data(), static_cast<int64_t>(buf.size())) > 0; ++i) {
        }
    }
}

const std::string& PrivateFolder() {
    static const std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "fuzz_session_file.XXXXXX").string();
        return ::mkdtemp(t.data()) ? t : std::string();
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 4 || PrivateFolder().empty()) return 0;
    uint64_t sessionBytes = Data[0] | Data[1] << 8 | Data[2] << 16 | uint64_t{Data[3]} << 24;
    if (sessionBytes > Size - 4) sessionBytes = Size - 4;
    const uint8_t* session = Data + 4;
    const uint8_t* image = session + sessionBytes;
    const size_t imageBytes = Size - 4 - sessionBytes;
    const std::string imagePath = PrivateFolder() + "/" + kImageName;
    if (FILE* f = std::fopen(imagePath.c_str(), "wb")) {
        std::fwrite(image, 1, imageBytes, f);
        std::fclose(f);
    }
    TMemoryStream in(std::vector<uint8_t>(session, session + sessionBytes));
    TDeviceList devices;
    TDriveList drives;
    const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here < 0 || ::chdir(PrivateFolder().c_str()) != 0) {
        if (here >= 0) ::close(here);
        return 0;
    }
    const bool loaded = drives.LoadFromStream(in, false, &devices);
    const bool back = ::fchdir(here) == 0;
    ::close(here);
    if (!back) __builtin_trap();
    if (!loaded) return 0;
    int files = 0;
    for (int i = 0; i < drives.Count(); ++i) {
        TCustomDrive* d = drives.Items(i);
        for (TCustomDirectory* top : {d->Root.get(), d->Deleted.get()})
            if (top) Visit(*top, 0, files);
    }
    // What was loaded saves again.
    TMemoryStream out;
    drives.SaveToStream(out, false);
    return 0;
}
