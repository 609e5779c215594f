/*
 * Works out how a byte dump fits a client area, formats one line of it, converts between scroll
 * thumb and line number, and serves line bytes from a buffer. The byte and line counts of the
 * layout are what the window's Line takes, and it reads the stream only when the buffer lacks
 * bytes it needs. Attach has to come first: without a stream each line is empty.
 */
#include "app/viewer_core/hex_dump_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/format.h"

namespace rec {

THexLayout ComputeHexLayout(int ClientWidth, int ClientHeight, int CharWidth, int LineHeight,
                            bool ShowAddress, bool ShowCharacters, int32_t DataSize) {
    THexLayout L;
    if (LineHeight < 1 || CharWidth < 1) return L;
    L.VisibleLines = std::max(0, ClientHeight) / LineHeight + 1;
    int Columns = std::max(0, ClientWidth) / CharWidth - (ShowAddress ? HexAddressColumns : 0);
    L.BytesPerLine = std::clamp<int32_t>(Columns / (ShowCharacters ? 4 : 3), 1, HexMaxBytesPerLine);
    int32_t Size = std::max<int32_t>(0, DataSize);
    // Rounds up by the remainder, not by adding BytesPerLine - 1, which could overflow near the
    // 32-bit limit; 17 bytes at 16 per line give 1 + 1 = 2 lines.
    L.LineCount = Size / L.BytesPerLine + (Size % L.BytesPerLine != 0 ? 1 : 0);
    L.ScrollScale = L.LineCount / double(HexScrollRange);
    return L;
}

std::string HexAddressText(int64_t Offset) { return Format("%8xh:", Offset); }

std::string HexBytesText(std::span<const uint8_t> Bytes) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string S;
    for (uint8_t B : Bytes) {
        if (!S.empty()) S += '\t';
        S += Digits[B >> 4];
        S += Digits[B & 15];
    }
    return S;
}

std::string HexCharText(std::span<const uint8_t> Bytes) {
    std::string S;
    for (uint8_t B : Bytes) S += B < 32 ? '.' : char(B);
    return S;
}

int32_t ClampHexLine(int64_t Line, int32_t LineCount) {
    // With no lines the upper bound is still 0, so std::clamp never gets a low bound above its
    // high one.
    return int32_t(std::clamp<int64_t>(Line, 0, std::max<int64_t>(0, int64_t(LineCount) - 1)));
}

int32_t HexThumbToLine(int Position, double ScrollScale) {
    return int32_t(std::lround(Position * ScrollScale));
}

int HexLineToThumb(int32_t TopLine, double ScrollScale) {
    if (ScrollScale == 0) return 0;
    return int(std::clamp<long>(std::lround(TopLine / ScrollScale), 0, HexScrollRange - 1));
}

int32_t HexDataSize(TStream& Stream) {
    return int32_t(std::clamp<int64_t>(Stream.Size(), 0, std::numeric_limits<int32_t>::max()));
}

void THexWindow::Attach(TStream* Stream) {
    FStream = Stream;
    FDataSize = Stream ? HexDataSize(*Stream) : 0;
    FStart = 0;
    FLoaded = false;
}

void THexWindow::Reload(int64_t Start) {
    FStart = std::max<int64_t>(0, Start);
    // Zeroed first, so that a short read leaves zeros and not bytes of the previous window.
    FBuffer.fill(0);
    FStream->SetPosition(FStart);
    FStream->Read(FBuffer.data(), BufferSize);
    FLoaded = true;
    ++FReloads;
}

std::span<const uint8_t> THexWindow::Line(int32_t Line, int32_t VisibleLines, int32_t BytesPerLine) {
    if (!FStream || Line < 0 || BytesPerLine < 1) return {};
    const int64_t First = int64_t(Line) * BytesPerLine;
    if (First >= FDataSize) return {};
    const int64_t Count = std::min<int64_t>(BytesPerLine, FDataSize - First);
    const int64_t Ahead = (int64_t(VisibleLines) + Line) * BytesPerLine;
    const int64_t LastNeeded = std::min<int64_t>(int64_t(FDataSize) - 1, Ahead);
    const int64_t LastStart = std::max<int64_t>(0, int64_t(FDataSize) - BufferSize);
    const bool HasLine = FLoaded && First >= FStart && First + Count <= FStart + BufferSize;
    // A screen of at most half the window is read with the screen after it, in
    // a window placed around that; a taller screen is read window by window,
    // each from the first line it lacks, so one paint reads each window once.
    const bool Centred = int64_t(std::max(0, VisibleLines)) * BytesPerLine <= BufferSize / 2;
    if (!HasLine || (Centred && LastNeeded >= FStart + BufferSize)) {
        int64_t Start = Centred ? std::clamp<int64_t>(Ahead - 1024, 0, LastStart) : std::min(First, LastStart);
        if (First < Start || First + Count > Start + BufferSize) Start = std::min(First, LastStart);
        Reload(Start);
    }
    // The span points into FBuffer, so a later call that reloads overwrites what it shows.
    return std::span<const uint8_t>(FBuffer).subspan(size_t(First - FStart), size_t(Count));
}

}  // namespace rec
