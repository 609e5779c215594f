// The program's pair of scramble constants for "oemconfig.ini": each byte b is
// stored as (b + K2) XOR K1 in 8-bit arithmetic. Reading and writing share them.
#pragma once

#include <cstdint>

namespace rec {

constexpr uint8_t ScrambleMaskK1 = 0x5A;
constexpr uint8_t ScrambleOffsetK2 = 0x3D;

}  // namespace rec
