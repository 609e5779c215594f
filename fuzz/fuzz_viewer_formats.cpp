// Runs the viewer's readers of found files over the input: the picture
// decoders (the format told by the bytes) and the RTF reader.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "app/viewer_core/picture_decoder.h"
#include "foundation/rtf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const rec::TDecodedPicture pic = rec::DecodePicture(std::span<const uint8_t>(Data, Size));
    if (pic.HasPixels() && pic.Rgba.size() != size_t(pic.Width) * pic.Height * 4) __builtin_trap();
    (void)rec::ReadRtf(std::string_view(reinterpret_cast<const char*>(Data), Size)).PlainText();
    return 0;
}
