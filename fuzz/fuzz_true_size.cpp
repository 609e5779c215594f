// Runs the true-size parsers of found picture files over the input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/raw/image_detection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::span<const uint8_t> bytes(Data, Size);
    rec::TImageDetection d;
    d.ParseTif(bytes);
    d.ParseCrw(bytes);
    d.ParseX3f(bytes);
    d.ParseRaf(bytes);
    return 0;
}
