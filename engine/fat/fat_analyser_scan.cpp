// The FAT analyser's part in the full device scan: until its analysis is
// built it looks at no sector and finds no drive.
#include "engine/fat/fat_analyser.h"

namespace rec {

void TFATAnalyser::AnalyseSecStart(TDevice*) { DrivesAdded = 0, DirCount = 0, FileCount = 0; }
void TFATAnalyser::AnalyseSec(TDevice*, uint64_t, const uint8_t*, uint32_t) {}
void TFATAnalyser::AnalyseSecStop(TStatusDialog*) {}

}  // namespace rec
