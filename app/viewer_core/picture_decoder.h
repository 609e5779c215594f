// Pictures of found files decoded into 8-bit RGBA pixels: JPEG (libjpeg-turbo),
// PNG (libpng with zlib) and JPEG 2000 (OpenJPEG, codestream or JP2 box file).
// The format is told by the bytes, not by the name. The bytes are untrusted:
// the decoders' error handlers return here instead of ending the program, the
// size in the header is checked against a pixel limit before any pixel buffer
// is made, and a file that ends early gives the rows decoded up to that point.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rec {

enum class TPictureFormat { Unknown, Jpeg, Png, Jpeg2000Codestream, Jpeg2000Box };

enum class TPictureResult {
    Ok,         // the whole picture
    Partial,    // the file is cut or damaged; the rows decoded so far are kept
    NotPicture, // no format this module reads
    TooLarge,   // the header names more pixels than a preview decodes
    Corrupt,    // no pixel could be decoded
};

struct TDecodedPicture {
    TPictureResult Result = TPictureResult::NotPicture;
    TPictureFormat Format = TPictureFormat::Unknown;
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Rgba;  // Width * Height * 4 bytes, rows top to bottom
    std::string Message;        // the decoder's own words for a failure

    bool HasPixels() const { return Result == TPictureResult::Ok || Result == TPictureResult::Partial; }
};

// The largest picture a preview decodes (side and pixel count), so that a
// header claiming 65535 x 65535 is refused before any allocation.
inline constexpr uint32_t kMaxPictureSide = 32768;
inline constexpr uint64_t kMaxPicturePixels = 40'000'000;
// JPEG 2000 tiles: up to kFewJpeg2000Tiles whatever their size, more only
// when each covers kMinJpeg2000TilePixels of the picture on average, never
// more than kMaxJpeg2000Tiles.
inline constexpr uint64_t kFewJpeg2000Tiles = 64;
inline constexpr uint64_t kMinJpeg2000TilePixels = 256;
inline constexpr uint64_t kMaxJpeg2000Tiles = 4096;
// The most memory libjpeg may take for one picture's working buffers.
inline constexpr long kMaxDecoderMemory = 512L << 20;
// The most bytes of one stream that are read whole into memory for a preview.
inline constexpr int64_t kMaxWholeStreamBytes = 256LL << 20;
// Progressive JPEG files with more scans than this are refused (a small file
// with thousands of scans otherwise costs a full picture decode per scan).
inline constexpr int kMaxJpegScans = 1000;

TPictureFormat SniffPictureFormat(std::span<const uint8_t> Bytes);
// The extensions (dot, upper case) that the picture step takes.
bool IsPictureExtension(const std::string& DotExtUpper);
TDecodedPicture DecodePicture(std::span<const uint8_t> Bytes);

}  // namespace rec
