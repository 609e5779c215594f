// Audio tracks of a CD written as WAV files: a RIFF "WAVE" file with the CD
// audio format (PCM, 2 channels, 44100 Hz, 16 bits) and a data chunk into which
// the raw 2352-byte audio sectors go as they are read.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/codecs/riff_file.h"

namespace rec {

class TSaveTarget;

class TWavWriter {
public:
    TWavWriter();

    // The file with its RIFF header, its format chunk and an open data chunk;
    // a file whose header cannot be written is closed again (Write then
    // writes nothing).
    bool CreateWaveFile(const std::string& FileName);
    // The same into the file a save made (the writer takes it over).
    bool CreateWaveFile(TSaveTarget& Target);
    // Bytes written into the data chunk; 0 when no file is open.
    int64_t Write(const void* Buffer, int64_t Count);
    // Closes the data chunk, the RIFF chunk (storing their sizes) and the file.
    void FinalizeFileWrite();

    std::array<uint8_t, 18> Format{};
    codecs::TFourCC IdRiff, IdWave, IdFmt, IdFact, IdData;

private:
    bool WriteHeadersOrClose();
    bool WriteHeaders();

    codecs::TRiffWriter FFile;
};

}  // namespace rec
