// True size of a found image file: files found by their signature are saved
// up to the next find and carry foreign bytes at their end. For four camera and
// image formats the saved copy's own structures tell where the image ends, and
// the file is cut there.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>

namespace rec {

class TImageDetection {
public:
    // Examines the saved file by its extension (".CRW", ".X3F", ".TIF", ".RAF",
    // upper case only) and cuts it at the detected end. A detected end beyond
    // the saved bytes changes nothing: a saved file is never made longer.
    void finishFile(const std::string& FileName);

    // The parsers over the file's bytes; each sets TrueSize or leaves it -1.
    void ParseCrw(std::span<const uint8_t> Data);
    void ParseX3f(std::span<const uint8_t> Data);
    void ParseTif(std::span<const uint8_t> Data);
    void ParseRaf(std::span<const uint8_t> Data);

    uint16_t ByteOrder = 0x4949;
    int64_t TrueSize = -1;

private:
    void parse_tiff(int Level, uint64_t IfdOffset, uint32_t ParentTag);
    uint32_t Get2(uint64_t Pos) const;
    uint32_t Get4(uint64_t Pos) const;

    std::span<const uint8_t> FData;
    // Every directory and embedded picture is read once, and the walk has a
    // budget of entries, so no file can make it run on.
    std::set<uint64_t> FVisited;
    std::set<uint64_t> FScanned;
    uint64_t FEntriesLeft = 0;
};

}  // namespace rec
