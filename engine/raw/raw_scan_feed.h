// Feeds the sectors of a device range to a raw analyser the way the full
// device scan reads them: blocks of 2048 sectors with 64 sectors of
// look-ahead, the look-ahead moved to the front instead of being read again,
// nothing read beyond the range.
#pragma once

#include <cstdint>

namespace rec {

class TDevice;
class TRawAnalyser;

inline constexpr uint32_t ScanBlockSectors = 2048;
inline constexpr uint32_t ScanLookAheadSectors = 64;

// Calls AnalyseSec for every sector from First to Last (inclusive) with the
// bytes available from it: the look-ahead sectors, or up to Last in the final
// block. False when a block could not be read (the sectors before it were fed).
bool FeedRawAnalyser(TRawAnalyser& Analyser, TDevice& Device, uint64_t First, uint64_t Last);

}  // namespace rec
