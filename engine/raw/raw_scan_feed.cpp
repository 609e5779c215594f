#include "engine/raw/raw_scan_feed.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/devices/device.h"
#include "engine/raw/raw_analyser.h"

namespace rec {

bool FeedRawAnalyser(TRawAnalyser& Analyser, TDevice& Device, uint64_t First, uint64_t Last) {
    const uint32_t bps = Device.BytesPerSec;
    if (bps == 0 || Last < First) return false;
    std::vector<uint8_t> buf(size_t{ScanBlockSectors + ScanLookAheadSectors} * bps);
    uint64_t held = 0;      // sectors in the buffer, from `at` on
    uint64_t at = First;    // the first sector in the buffer
    while (at <= Last) {
        // Fill the buffer up to a block and its look-ahead, never past Last.
        const uint64_t want = std::min<uint64_t>(ScanBlockSectors + ScanLookAheadSectors, Last - at + 1);
        if (want > held) {
            if (!Device.ReadSec(static_cast<uint32_t>(want - held), buf.data() + held * bps, true, at + held))
                return false;
            held = want;
        }
        const uint64_t block = std::min<uint64_t>(ScanBlockSectors, held);
        for (uint64_t i = 0; i < block; ++i) {
            const uint64_t avail = std::min<uint64_t>(ScanLookAheadSectors, held - i);
            Analyser.AnalyseSec(&Device, at + i, buf.data() + i * bps, static_cast<uint32_t>(avail * bps));
        }
        // The look-ahead becomes the front of the next block.
        const uint64_t rest = held - block;
        std::memmove(buf.data(), buf.data() + block * bps, rest * bps);
        held = rest;
        at += block;
    }
    return true;
}

}  // namespace rec
