/*
 * Writes CD audio into a RIFF WAVE file in one pass. Both ways of creating the file end with an
 * open FFile, into which the headers go: the RIFF chunk stays open, the format chunk is written
 * and closed, and the data chunk is left open. Samples are then appended to that chunk until
 * finalizing closes it, the RIFF chunk and the file. The order is therefore create, write,
 * finalize; without an open file the last two do nothing.
 */
#include "engine/cdfs/wav_writer.h"

#include "engine/model/save_target.h"
#include "foundation/debug_box.h"

namespace rec {

TWavWriter::TWavWriter()
    : IdRiff(codecs::MakeFourCC("RIFF")),
      IdWave(codecs::MakeFourCC("WAVE")),
      IdFmt(codecs::MakeFourCC("fmt ")),
      IdFact(codecs::MakeFourCC("fact")),
      IdData(codecs::MakeFourCC("data")) {
    // Stores the low byte first, as RIFF does: 44100 is 0xAC44 and becomes 44 AC 00 00.
    auto put = [this](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) Format[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, 1, 2);           // PCM
    put(2, 2, 2);           // channels
    put(4, 44100, 4);       // samples per second
    put(8, 44100 * 4, 4);   // average bytes per second
    put(12, 4, 2);          // block alignment
    put(14, 16, 2);         // bits per sample
    put(16, 0, 2);          // extra size
}

bool TWavWriter::CreateWaveFile(const std::string& FileName) {
    if (FFile.Create(FileName) != 0) {
        DebugLogF(1, "TWavWriter.CreateWaveFile: could not open %s", FileName);
        return false;
    }
    return WriteHeadersOrClose();
}

bool TWavWriter::CreateWaveFile(TSaveTarget& Target) {
    const std::string name = Target.Path();
    const int fd = Target.ReleaseHandle();
    if (fd < 0) {
        DebugLogF(1, "TWavWriter.CreateWaveFile: could not open %s", name);
        return false;
    }
    // From here on the file belongs to FFile, so a failed header closes it like one created by
    // name.
    FFile.Attach(fd);
    return WriteHeadersOrClose();
}

bool TWavWriter::WriteHeadersOrClose() {
    if (WriteHeaders()) return true;
    // A file without its header takes no samples.
    FFile.Close();
    return false;
}

bool TWavWriter::WriteHeaders() {
    if (const int e = FFile.CreateChunk(IdRiff, IdWave)) {
        DebugLogF(1, "TWavWriter.CreateWaveFile: mmioCreateChunk create riff chunk error %d", e);
        return false;
    }
    if (const int e = FFile.CreateChunk(IdFmt)) {
        DebugLogF(1, "TWavWriter.CreateWaveFile: mmioCreateChunk create fmt chunk error %d", e);
        return false;
    }
    if (FFile.Write(Format.data(), static_cast<int64_t>(Format.size())) != static_cast<int64_t>(Format.size())) {
        DebugLog("TWavWriter.CreateWaveFile: mmioWrite error", 1);
        return false;
    }
    // Closes the format chunk, so that the data chunk follows it inside RIFF instead of being
    // nested in it.
    if (const int e = FFile.Ascend()) {
        DebugLogF(1, "TWavWriter.CreateWaveFile: mmioAscend fmt chunk error %d", e);
        return false;
    }
    if (const int e = FFile.CreateChunk(IdData)) {
        DebugLogF(1, "TWavWriter.CreateWaveFile: mmioCreateChunk create data chunk error %d", e);
        return false;
    }
    return true;
}

int64_t TWavWriter::Write(const void* Buffer, int64_t Count) {
    if (!FFile.IsOpen()) return 0;
    const int64_t n = FFile.Write(Buffer, Count);
    // An error counts as 0 bytes, while a short count is passed on; callers compare the result
    // with Count.
    return n < 0 ? 0 : n;
}

void TWavWriter::FinalizeFileWrite() {
    if (!FFile.IsOpen()) return;
    // The inner chunk is closed first. A failure is only logged, so the remaining steps still run
    // and the file is closed.
    if (const int e = FFile.Ascend()) DebugLogF(1, "TWavWriter.FinalizeFileWrite: mmioAscend data chunk error %d", e);
    if (const int e = FFile.Ascend()) DebugLogF(1, "TWavWriter.FinalizeFileWrite: mmioAscend riff chunk error %d", e);
    FFile.Close();
}

}  // namespace rec
