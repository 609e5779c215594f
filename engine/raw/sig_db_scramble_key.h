// The three scramble constants of the file-signature database. A stored byte s
// reads as ((~s XOR K1) + K2) XOR K3 in 8-bit arithmetic; writing takes the
// inverse steps in reverse order. The shipped database and its reader share them.
#pragma once

#include <cstdint>

namespace rec {

constexpr uint8_t SigDbMaskK1 = 0xA7;
constexpr uint8_t SigDbOffsetK2 = 0x59;
constexpr uint8_t SigDbMaskK3 = 0x3C;

}  // namespace rec
