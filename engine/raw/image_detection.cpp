/*
 * Finds where the real content of a raw image file ends and cuts off the surplus behind it.
 * finishFile maps the file, picks a parser by the extension, and the parser leaves the end in
 * TrueSize, or -1 when it cannot tell. All parsers read through Get2 and Get4, which depend on
 * FData and ByteOrder being set first and throw OutOfData on a read beyond the data; each parser
 * catches that and gives up with -1. The file is shortened only after the mapping is gone.
 */
#include "engine/raw/image_detection.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/debug_box.h"

namespace rec {

namespace {

// A read outside the file's bytes, or a walk past its budget.
struct OutOfData {};

// Budget of directory entries for one whole ParseTif run, shared by all directories through
// FEntriesLeft.
constexpr uint64_t kMaxTiffEntries = 1u << 20;

// Compares case as well: a name ending in ".crw" does not match ".CRW", and finishFile then leaves
// the file as it is.
bool EndsWith(const std::string& s, const char* ext) {
    const size_t n = std::strlen(ext);
    return s.size() >= n && s.compare(s.size() - n, n, ext) == 0;
}

// The file's bytes, mapped read-only for the parse.
class MappedFile {
public:
    // Any failure leaves an object whose Bytes() is empty, so callers test that instead of an
    // error code. O_NOFOLLOW makes open fail if the name itself is a symbolic link.
    explicit MappedFile(const std::string& name) {
        FFd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (FFd < 0) return;
        struct stat st {};
        // An empty file is turned away here because mmap refuses a length of zero.
        if (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
        FSize = static_cast<size_t>(st.st_size);
        void* p = ::mmap(nullptr, FSize, PROT_READ, MAP_PRIVATE, FFd, 0);
        // MAP_FAILED is not a null pointer; FData has to stay null here, or the destructor would
        // unmap a region that was never mapped.
        if (p == MAP_FAILED) {
            FSize = 0;
            return;
        }
        FData = static_cast<const uint8_t*>(p);
    }
    ~MappedFile() {
        if (FData) ::munmap(const_cast<uint8_t*>(FData), FSize);
        if (FFd >= 0) ::close(FFd);
    }
    // A copy would unmap and close the same resources a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::span<const uint8_t> Bytes() const { return FData ? std::span<const uint8_t>(FData, FSize) : std::span<const uint8_t>(); }
    uint64_t Size() const { return FSize; }

private:
    int FFd = -1;
    const uint8_t* FData = nullptr;
    size_t FSize = 0;
};

// Farthest distance, in bytes, between a directory's start and the position of the offset that
// names it, in the backward searches of ParseCrw and ParseX3f.
constexpr uint64_t kBackwardWindow = 32768;

}  // namespace

uint32_t TImageDetection::Get2(uint64_t Pos) const {
    // Compares by subtraction, since Pos + 2 could wrap around for a huge Pos.
    if (Pos > FData.size() || FData.size() - Pos < 2) throw OutOfData{};
    const uint8_t* p = FData.data() + Pos;
    return ByteOrder == 0x4949 ? (p[0] | (p[1] << 8)) : ((p[0] << 8) | p[1]);
}

uint32_t TImageDetection::Get4(uint64_t Pos) const {
    if (Pos > FData.size() || FData.size() - Pos < 4) throw OutOfData{};
    const uint8_t* p = FData.data() + Pos;
    // The top byte is widened before the shift, because 0x80 or more shifted by 24 would run into
    // the sign bit of an int.
    if (ByteOrder == 0x4949) return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Walks back from the end for a four-byte offset, relative to heapStart, that names a directory
// ending exactly where the offset stands. With heapStart 26, a directory at 5000 and 10 entries,
// the table ends at 5000 + 2 + 10 * 10 = 5102; if the value there is 4974, TrueSize becomes 5106.
// The match nearest the end of the file wins.
void TImageDetection::ParseCrw(std::span<const uint8_t> Data) {
    FData = Data;
    TrueSize = -1;
    try {
        if (Data.size() < 14) return;
        // Both accepted marks consist of two equal bytes, so this read works before the byte order
        // is known.
        ByteOrder = static_cast<uint16_t>(Data[0] | (Data[1] << 8));
        if (ByteOrder != 0x4949 && ByteOrder != 0x4D4D) return;
        const uint64_t heapStart = Get4(2);
        if (std::memcmp(Data.data() + 6, "HEAPCCDR", 8) != 0) return;
        if (heapStart >= Data.size()) return;
        const uint64_t end = Data.size();  // HeapStart + Length
        for (uint64_t p = end - 4; p >= heapStart + 1 && p + 4 <= end; --p) {
            const uint64_t d = static_cast<uint64_t>(Get4(p)) + heapStart;
            // The window is added to d instead of being subtracted from p, which could wrap below
            // zero for small p.
            if (d + kBackwardWindow > p && d + 4 < p && d <= Data.size()) {
                if (d + 2 > Data.size()) continue;
                const uint64_t count = Get2(d);
                if (d + 2 + count * 10 == p) {
                    TrueSize = static_cast<int64_t>(p + 4);
                    return;
                }
            }
        }
    } catch (const OutOfData&) {
        TrueSize = -1;
    }
}

// Same backward search as ParseCrw, but the offset counts from the start of the file and the
// entries take 12 bytes behind a 12-byte header. A directory at 1000 with 3 entries must end at
// 1048, which gives a TrueSize of 1052.
void TImageDetection::ParseX3f(std::span<const uint8_t> Data) {
    FData = Data;
    TrueSize = -1;
    ByteOrder = 0x4949;
    try {
        if (Data.size() < 8 || std::memcmp(Data.data(), "FOVb", 4) != 0) return;
        // The directory's offset stands in the file's last four bytes; the
        // search walks back from there.
        for (uint64_t p = Data.size() - 4; p >= 5; --p) {
            const uint64_t d = Get4(p);
            // The test of d + 12 must come before memcmp, which has no bounds check of its own.
            if (d + kBackwardWindow > p && d + 4 < p && d + 12 <= Data.size() &&
                std::memcmp(Data.data() + d, "SECd", 4) == 0) {
                const uint64_t count = Get4(d + 8);
                if (d + 12 + count * 12 == p) {
                    TrueSize = static_cast<int64_t>(p + 4);
                    return;
                }
            }
        }
    } catch (const OutOfData&) {
        TrueSize = -1;
    }
}

void TImageDetection::ParseRaf(std::span<const uint8_t> Data) {
    FData = Data;
    TrueSize = -1;
    ByteOrder = 0x4D4D;
    try {
        // The raw block lies behind the header fields that name it.
        const uint64_t offset = Get4(100), length = Get4(104);
        // The two fields end at byte 108, so a block starting earlier would overlap them. The sum
        // is formed in 64 bits and may exceed the file, in which case finishFile changes nothing.
        if (offset >= 108 && length > 0) TrueSize = static_cast<int64_t>(offset + length);
    } catch (const OutOfData&) {
        TrueSize = -1;
    }
}

void TImageDetection::ParseTif(std::span<const uint8_t> Data) {
    FData = Data;
    TrueSize = -1;
    try {
        ByteOrder = static_cast<uint16_t>(Data.size() >= 2 ? (Data[0] | (Data[1] << 8)) : 0);
        if (ByteOrder != 0x4949 && ByteOrder != 0x4D4D) return;
        if (Get2(2) != 42) return;
        // Visited directories, scanned blocks and the entry budget hold for one file and must be
        // reset before the walk.
        FVisited.clear();
        FScanned.clear();
        FEntriesLeft = kMaxTiffEntries;
        parse_tiff(0, Get4(4), 0);
    } catch (const OutOfData&) {
        TrueSize = -1;
    }
}

// Follows a chain of directories from IfdOffset and calls itself for nested ones, raising TrueSize
// to the farthest end found. ParentTag tells which tag led here, since some tags are only acted on
// inside a particular parent.
void TImageDetection::parse_tiff(int Level, uint64_t IfdOffset, uint32_t ParentTag) {
    if (Level > 3) {
        DebugLogF(1, "TImageDetection.parse_tiff: Error: maximum allowed level reached: %d ; ifdofs (hex): %x ; parenttag (hex): %x",
                  Level, IfdOffset, ParentTag);
        return;
    }
    // The file ends at the last byte that any of its structures names: strips,
    // the directories themselves and values kept outside them. (Many writers
    // put the directory after the image data.)
    auto extend = [&](uint64_t end) {
        if (end <= static_cast<uint64_t>(INT32_MAX)) TrueSize = std::max<int64_t>(TrueSize, static_cast<int64_t>(end));
    };
    int ifdCount = 0;
    while (IfdOffset != 0) {
        DebugLogF(1, "TImageDetection.parse_tiff: level: %d ; ifdofs (hex): %x", Level, IfdOffset);
        if (IfdOffset >= FData.size()) {
            TrueSize = -1;
            return;
        }
        // The set covers all levels, so directories that point at each other cannot keep the walk
        // going forever.
        if (!FVisited.insert(IfdOffset).second) return;  // a directory named again
        const uint64_t n = Get2(IfdOffset);
        // Get2 has just proved that two bytes exist here, so the subtraction cannot wrap.
        if (n * 12 > FData.size() - IfdOffset - 2) throw OutOfData{};
        if (n > FEntriesLeft) throw OutOfData{};
        FEntriesLeft -= n;
        // Two bytes of count, 12 per entry and a four-byte link: 10 entries at offset 8 end at
        // 134.
        extend(IfdOffset + 2 + n * 12 + 4);
        std::vector<uint64_t> stripOffsets;
        std::vector<uint64_t> stripCounts;
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t e = IfdOffset + 2 + i * 12;
            const uint32_t tag = Get2(e);
            const uint32_t type = Get2(e + 2);
            const uint64_t count = Get4(e + 4);
            const uint64_t valueOffset = Get4(e + 8);
            uint64_t elementSize = 1;
            switch (type) {
                case 3: case 8: elementSize = 2; break;
                case 4: case 9: case 11: elementSize = 4; break;
                case 5: case 10: case 12: elementSize = 8; break;
                default: elementSize = 1; break;
            }
            const uint64_t tagSize = count * elementSize;
            DebugLogF(1, "TImageDetection.parse_tiff: level: %d ; tag(hex) %x ;  tagtype(dec) %d ; count(dec) %d ; valueofs(hex) %x ; tagsize(dec) %d",
                      Level, tag, type, count, valueOffset, tagSize);
            // Values of up to four bytes sit in the entry itself. Two 2-byte values are read at e
            // + 8, three need 6 bytes and are read at valueOffset.
            const uint64_t values = tagSize > 4 ? valueOffset : e + 8;
            if (tagSize > 4) extend(valueOffset + tagSize);
            auto value = [&](uint64_t k) -> uint64_t {
                return elementSize == 2 ? Get2(values + k * 2) : Get4(values + k * 4);
            };
            // Only as many values as the file can hold are read.
            const uint64_t readable = (elementSize == 2 || elementSize == 4)
                                          ? std::min<uint64_t>(count, (FData.size() - std::min<uint64_t>(values, FData.size())) / elementSize)
                                          : 0;
            if (tag == 37500 && ParentTag == 34665) {
                parse_tiff(Level + 1, valueOffset, 37500);
            } else if (ParentTag == 37500 && tag == 129) {
                if (valueOffset >= FData.size()) {
                    DebugLogF(1, "TImageDetection.parse_tiff: Error: could not seek to Canon JPEG data: ofs (hex): %x", valueOffset);
                    continue;
                }
                // Many entries may name the same start; without this each would repeat the long
                // scan.
                if (!FScanned.insert(valueOffset).second) continue;
                // Looks for the JPEG end marker FF D9 in steps of 16 bytes. It counts either as
                // the last two bytes of a block or when a zero follows it within the block; the
                // zero is then included in the end.
                for (uint64_t b = valueOffset; b + 16 <= FData.size(); b += 16) {
                    const uint8_t* blk = FData.data() + b;
                    if (blk[14] == 0xFF && blk[15] == 0xD9) {
                        extend(b + 16);
                        break;
                    }
                    bool found = false;
                    for (int k = 0; k + 2 < 16; ++k) {
                        if (blk[k] == 0xFF && blk[k + 1] == 0xD9 && blk[k + 2] == 0x00) {
                            extend(b + k + 3);
                            found = true;
                            break;
                        }
                    }
                    if (found) break;
                }
            } else if ((tag == 34665 || tag == 330) && Level == 0) {
                for (uint64_t k = 0; k < std::min<uint64_t>(readable, 2); ++k) {
                    const uint64_t sub = value(k);
                    // Checked before the call because parse_tiff answers an offset outside the
                    // data by resetting TrueSize, which would discard the ends found so far.
                    if (sub < FData.size()) {
                        parse_tiff(Level + 1, sub, tag);
                    } else {
                        DebugLogF(1, "TImageDetection.parse_tiff: Error: could not seek to subifd:  ofs (hex): %x ; tag (hex): %x", sub, tag);
                    }
                }
            } else if (tag == 273) {
                for (uint64_t k = 0; k < readable; ++k) stripOffsets.push_back(value(k));
            } else if (tag == 279) {
                for (uint64_t k = 0; k < readable; ++k) stripCounts.push_back(value(k));
            }
        }
        // Offsets and lengths come from separate entries, so they can be paired only after the
        // whole directory is read. If the lists differ in length, the surplus is ignored.
        for (size_t k = 0; k < std::min(stripOffsets.size(), stripCounts.size()); ++k) extend(stripOffsets[k] + stripCounts[k]);
        // Tested after the directory was handled, so a chain contributes up to four directories.
        if (++ifdCount > 3) {
            DebugLogF(1, "TImageDetection.parse_tiff: Error: maximum allowed ifdcounter reached: %d ; ifdofs (hex): %x ; parenttag (hex): %x",
                      ifdCount, IfdOffset, ParentTag);
            return;
        }
        // The link stands right behind the entries, and zero ends the chain.
        IfdOffset = Get4(IfdOffset + 2 + n * 12);
    }
}

// The inner block ends the mapping before the file is shortened, as touching mapped pages beyond a
// new end would raise SIGBUS.
void TImageDetection::finishFile(const std::string& FileName) {
    TrueSize = -1;
    uint64_t saved = 0;
    {
        MappedFile file(FileName);
        const std::span<const uint8_t> bytes = file.Bytes();
        saved = file.Size();
        if (bytes.empty()) return;
        if (EndsWith(FileName, ".CRW")) ParseCrw(bytes);
        else if (EndsWith(FileName, ".X3F")) ParseX3f(bytes);
        else if (EndsWith(FileName, ".TIF")) ParseTif(bytes);
        else if (EndsWith(FileName, ".RAF")) ParseRaf(bytes);
        // The span would otherwise point into memory that is unmapped at the closing brace.
        FData = {};
    }
    // Only a cut: bytes that were not saved are never invented.
    if (TrueSize < 0 || static_cast<uint64_t>(TrueSize) >= saved) return;
    DebugLog(Format("TImageDetection.finishFile: Resizing file %s, size %d", FileName, TrueSize), 3);
    const int fd = ::open(FileName.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    // A failure is only logged; TrueSize keeps the computed size although the file has its old
    // length.
    if (fd < 0 || ::ftruncate(fd, TrueSize) != 0) DebugLog("TImageDetection.finishFile: error truncating file", 3);
    if (fd >= 0) ::close(fd);
}

}  // namespace rec
