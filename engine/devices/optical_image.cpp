/*
 * Fills a caller's buffer with a one-track table of contents and tests a sector for the ISO 9660
 * mark, keeping no state.
 */
#include "engine/devices/optical_image.h"

#include <algorithm>

namespace rec {

void MakeDataTrackToc(uint32_t Sectors, std::span<uint8_t> Answer) {
    static constexpr size_t kBytes = 4 + 2 * 8;
    if (Answer.size() < kBytes) return;
    std::fill(Answer.begin(), Answer.end(), uint8_t{0});
    // The length does not count its own two bytes: 20 - 2 = 18.
    Answer[1] = kBytes - 2;
    Answer[2] = Answer[3] = 1;
    Answer[5] = 0x14;  // data track, LBA 0
    Answer[6] = 1;
    Answer[13] = 0x14;
    Answer[14] = TocLeadOut;
    for (int i = 0; i < 4; ++i) Answer[16 + i] = static_cast<uint8_t>(Sectors >> (24 - 8 * i));
}

bool HasIsoSignature(std::span<const uint8_t> Sector) {
    static constexpr uint8_t kId[5] = {'C', 'D', '0', '0', '1'};
    return Sector.size() >= 6 && std::equal(kId, kId + 5, Sector.begin() + 1);
}

}  // namespace rec
