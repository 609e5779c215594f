// Little-endian numbers from byte buffers, one byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rec::mail {

// The number in the first length bytes (at most 8) of bytes.
inline uint64_t LoadLittleEndian(const void* bytes, size_t length) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    uint64_t value = 0;
    for (size_t i = 0; i < length && i < 8; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
    return value;
}

inline uint32_t LoadLe32(const void* bytes) { return static_cast<uint32_t>(LoadLittleEndian(bytes, 4)); }

}  // namespace rec::mail
