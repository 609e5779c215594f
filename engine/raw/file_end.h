// Where a found file ends by its own structure. A find whose type stores no
// length runs to the next find; for the types that mark their end (JPEG's
// end-of-image after the scan data, PNG's IEND chunk, GIF's trailer, PDF's
// last %%EOF, an MP3's last whole frame or its ID3 version-1 tag) the scan
// feeds the file's bytes, as they come by, to one of these walkers, which
// tells where the file ends. The walk keeps a few bytes of state, takes each
// byte once and never looks back, so the scan stays linear and bytes from
// the disk cannot make it allocate or loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

namespace rec {

class TFileEndFinder {
public:
    virtual ~TFileEndFinder() = default;

    // The file's next Count bytes, from offset Fed() on. Ignored once the
    // end is known or the structure broke.
    void Feed(const uint8_t* Data, size_t Count);
    uint64_t Fed() const { return FPos; }
    // The end is known: End() bytes from the file's start.
    bool Done() const { return FDone; }
    uint64_t End() const { return FEnd; }
    // The bytes do not follow the format: the walk tells no end of its own.
    bool Failed() const { return FFailed; }
    // The file's length when it cannot reach beyond Limit (the next find, or
    // the end of the scanned range): the format's end when it lies within
    // Limit; for types that end at the last mark of a kind (PDF, MP3) the
    // last such mark within Limit; else Limit.
    uint64_t EndAt(uint64_t Limit) const;
    // The file reaches at least Upto: of the marks up to there only the
    // last is kept.
    void Commit(uint64_t Upto);

protected:
    // Data[0] is the byte at offset Fed().
    virtual void Consume(const uint8_t* Data, size_t Count) = 0;
    void Finish(uint64_t End);
    void Fail() { FFailed = true; }
    // A place where the file may end (marks come in ascending order).
    void Mark(uint64_t At);
    // The last mark lies at At instead (a little further on).
    void MoveLastMark(uint64_t At);

private:
    uint64_t FPos = 0;
    uint64_t FEnd = 0;
    bool FDone = false;
    bool FFailed = false;
    uint64_t FCommitted = 0;  // the last mark forgotten by Commit; 0: none
    std::deque<uint64_t> FMarks;
};

// The walker for a find of type Extension ("JPG", "PNG", "GIF", "PDF",
// "MP3"); null for types whose end is not marked.
std::unique_ptr<TFileEndFinder> MakeFileEndFinder(std::string_view Extension);

}  // namespace rec
