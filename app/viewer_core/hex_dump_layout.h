// The toolkit-free half of the hex view: the layout of its lines, the texts
// of one line and a 2048-byte window onto the shown stream, so that only the
// lines on screen are ever read.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "foundation/stream.h"

namespace rec {

// The scroll bar always runs 0..HexScrollRange - 1; ScrollScale maps it to lines.
inline constexpr int HexScrollRange = 65536;
inline constexpr int HexAddressColumns = 10;
inline constexpr int32_t HexMaxBytesPerLine = 16;

struct THexLayout {
    int32_t VisibleLines = 0;
    int32_t BytesPerLine = 1;
    int32_t LineCount = 0;
    double ScrollScale = 0;
};

THexLayout ComputeHexLayout(int ClientWidth, int ClientHeight, int CharWidth, int LineHeight,
                            bool ShowAddress, bool ShowCharacters, int32_t DataSize);

// "%8xh:" of the line's first byte offset.
std::string HexAddressText(int64_t Offset);
// Two hex digits and a tab per byte, without the last byte's tab (what is drawn).
std::string HexBytesText(std::span<const uint8_t> Bytes);
// The bytes as single-byte characters, those below 32 as ".".
std::string HexCharText(std::span<const uint8_t> Bytes);

int32_t ClampHexLine(int64_t Line, int32_t LineCount);
int32_t HexThumbToLine(int Position, double ScrollScale);
int HexLineToThumb(int32_t TopLine, double ScrollScale);

// The stream size as the view counts it: a signed 32-bit count of bytes.
int32_t HexDataSize(TStream& Stream);

class THexWindow {
public:
    static constexpr int64_t BufferSize = 2048;

    // Stream is not owned; nil detaches.
    void Attach(TStream* Stream);
    int32_t DataSize() const { return FDataSize; }

    // Makes sure the window holds Line (reading ahead for VisibleLines lines)
    // and returns the line's bytes; empty beyond the data.
    std::span<const uint8_t> Line(int32_t Line, int32_t VisibleLines, int32_t BytesPerLine);
    int64_t WindowStart() const { return FStart; }
    int ReloadCount() const { return FReloads; }

private:
    void Reload(int64_t Start);

    TStream* FStream = nullptr;
    int32_t FDataSize = 0;
    int64_t FStart = 0;
    bool FLoaded = false;
    int FReloads = 0;
    std::array<uint8_t, BufferSize> FBuffer{};
};

}  // namespace rec
