// Writing RIFF files chunk by chunk, keeping the chunk sizes: a chunk is
// opened with its id (and form type), written into, and closed again, which
// stores its size in its header. Multi-byte values are little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rec::codecs {

using TFourCC = uint32_t;

// The code of four characters ("RIFF", "fmt "), blank-padded when shorter.
TFourCC MakeFourCC(const std::string& Text);

class TRiffWriter {
public:
    TRiffWriter() = default;
    ~TRiffWriter();
    TRiffWriter(const TRiffWriter&) = delete;
    TRiffWriter& operator=(const TRiffWriter&) = delete;

    // Creates (or empties) the file; never through a symbolic link. 0 or an errno value.
    int Create(const std::string& FileName);
    // Takes over an open, empty file (the writer closes it).
    void Attach(int Fd);
    // Opens a chunk inside the innermost open one; a form type (RIFF, LIST)
    // follows the size. 0 or an errno value.
    int CreateChunk(TFourCC Id, TFourCC FormType = 0);
    // Bytes written into the innermost open chunk (all of Count, or -1).
    int64_t Write(const void* Buffer, int64_t Count);
    // Closes the innermost chunk: pads it to an even length and stores its size.
    int Ascend();
    // Closes what is still open and the file; 0 or an errno value.
    int Close();
    bool IsOpen() const { return FFd >= 0; }

private:
    struct Open {
        uint64_t SizeAt;   // file offset of the size field
        uint64_t DataAt;   // first byte after the header (and form type)
    };
    bool WriteAt(uint64_t Offset, const void* Buffer, size_t Count);

    int FFd = -1;
    uint64_t FPos = 0;
    std::vector<Open> FOpen;
};

}  // namespace rec::codecs
