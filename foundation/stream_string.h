// The string record of session files, little-endian:
//   u16 marker 0xAAFF, u16 L (text bytes, 0..2048), L bytes of text, no terminator.
// The wide form stores UTF-16LE (at most 1024 code units), the 8-bit form the
// UTF-8 bytes (at most 2048). Longer texts are cut when written, never inside
// a surrogate pair or a UTF-8 sequence.
//
// Reads never raise. They return False when the marker is missing, L is above
// 2048 or the stream ends inside the record; the stream is then back where the
// record began and Text is empty. An odd L in the wide form reads all L bytes
// and uses L div 2 code units.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/stream.h"

namespace rec {

inline constexpr uint16_t kStreamStringMarker = 0xAAFF;
inline constexpr uint16_t kStreamStringMaxBytes = 2048;

bool WriteWideStringToStream(TStream& Stream, const std::string& Text);
bool ReadWideStringFromStream(TStream& Stream, std::string& Text);
bool WriteStringToStream(TStream& Stream, const std::string& Text);
bool ReadStringFromStream(TStream& Stream, std::string& Text);

}  // namespace rec
