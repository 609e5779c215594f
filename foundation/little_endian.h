// Little-endian fields of on-disk and file structures, loaded and stored from
// bounds-checked spans. Inline, so a field read in a hot loop costs a load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace rec {

namespace le_detail {
template <typename T>
inline T Load(std::span<const uint8_t> Data, size_t Offset) {
    if (Offset > Data.size() || Data.size() - Offset < sizeof(T)) return 0;
    const uint8_t* p = Data.data() + Offset;
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
    return v;
}
template <typename T>
inline void Store(std::span<uint8_t> Data, size_t Offset, T Value) {
    if (Offset > Data.size() || Data.size() - Offset < sizeof(T)) return;
    uint8_t* p = Data.data() + Offset;
    for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(Value >> (8 * i));
}
}  // namespace le_detail

// A field not wholly inside the span reads as 0.
inline uint16_t LoadU16(std::span<const uint8_t> Data, size_t Offset) { return le_detail::Load<uint16_t>(Data, Offset); }
inline uint32_t LoadU32(std::span<const uint8_t> Data, size_t Offset) { return le_detail::Load<uint32_t>(Data, Offset); }
inline uint64_t LoadU64(std::span<const uint8_t> Data, size_t Offset) { return le_detail::Load<uint64_t>(Data, Offset); }

// A field not wholly inside the span is not written.
inline void StoreU16(std::span<uint8_t> Data, size_t Offset, uint16_t Value) { le_detail::Store(Data, Offset, Value); }
inline void StoreU32(std::span<uint8_t> Data, size_t Offset, uint32_t Value) { le_detail::Store(Data, Offset, Value); }
inline void StoreU64(std::span<uint8_t> Data, size_t Offset, uint64_t Value) { le_detail::Store(Data, Offset, Value); }

}  // namespace rec
