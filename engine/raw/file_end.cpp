#include "engine/raw/file_end.h"

#include <algorithm>
#include <cstring>

#include "engine/raw/raw_analyser.h"

namespace rec {

void TFileEndFinder::Feed(const uint8_t* Data, size_t Count) {
    if (FDone || FFailed || !Data || Count == 0) {
        FPos += Count;
        return;
    }
    Consume(Data, Count);
    FPos += Count;
}

void TFileEndFinder::Finish(uint64_t End) {
    FDone = true;
    FEnd = End;
}

void TFileEndFinder::Mark(uint64_t At) { FMarks.push_back(At); }

void TFileEndFinder::MoveLastMark(uint64_t At) {
    if (!FMarks.empty())
        FMarks.back() = At;
    else
        FCommitted = At;
}

void TFileEndFinder::Commit(uint64_t Upto) {
    while (!FMarks.empty() && FMarks.front() <= Upto) {
        FCommitted = FMarks.front();
        FMarks.pop_front();
    }
}

uint64_t TFileEndFinder::EndAt(uint64_t Limit) const {
    if (FDone && FEnd <= Limit) return FEnd;
    // The marks ascend: the last one within Limit.
    const auto after = std::upper_bound(FMarks.begin(), FMarks.end(), Limit);
    if (after != FMarks.begin()) return *(after - 1);
    if (FCommitted > 0 && FCommitted <= Limit) return FCommitted;
    return Limit;
}

namespace {

// Formats made of blocks: a header of a known number of bytes tells what
// follows (bytes to pass over, the next header). Subclasses ask for a header
// with Need or for bytes to be passed over with Skip, and get the header's
// bytes, and its offset in the file, in Block.
class TBlockWalker : public TFileEndFinder {
protected:
    static constexpr size_t MaxHeader = 16;

    void Need(size_t Count) {
        FNeed = std::min(Count, MaxHeader);
        FHave = 0;
    }
    void Skip(uint64_t Count) { FSkip = Count; }
    virtual void Block(const uint8_t* Header, uint64_t At) = 0;

    void Consume(const uint8_t* Data, size_t Count) override {
        size_t i = 0;
        while (i < Count && !Done() && !Failed()) {
            if (FSkip > 0) {
                const uint64_t take = std::min<uint64_t>(FSkip, Count - i);
                i += static_cast<size_t>(take);
                FSkip -= take;
                continue;
            }
            if (FNeed == 0) {
                Fail();  // a subclass that asked for nothing
                break;
            }
            const size_t take = std::min(FNeed - FHave, Count - i);
            if (FHave == 0) FAt = Fed() + i;
            std::memcpy(FHeader + FHave, Data + i, take);
            FHave += take;
            i += take;
            if (FHave == FNeed) {
                FNeed = 0;
                Block(FHeader, FAt);
            }
        }
    }

private:
    uint8_t FHeader[MaxHeader] = {};
    size_t FNeed = 0;
    size_t FHave = 0;
    uint64_t FSkip = 0;
    uint64_t FAt = 0;
};

uint32_t Big32(const uint8_t* P) { return ReadBigEndian(P, 4); }

// PNG: the 8-byte signature, then chunks of length, type, data and CRC; the
// file ends after the IEND chunk.
class TPngEnd : public TBlockWalker {
public:
    TPngEnd() { Need(8); }

protected:
    void Block(const uint8_t* H, uint64_t At) override {
        if (!FStarted) {
            static constexpr uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
            if (std::memcmp(H, kSig, 8) != 0) return Fail();
            FStarted = true;
            return Need(8);
        }
        const uint32_t length = Big32(H);
        if (length > 0x7FFFFFFFu) return Fail();
        for (int k = 4; k < 8; ++k)
            if (!((H[k] >= 'A' && H[k] <= 'Z') || (H[k] >= 'a' && H[k] <= 'z'))) return Fail();
        if (std::memcmp(H + 4, "IEND", 4) == 0) return Finish(At + 12 + length);
        Skip(uint64_t{length} + 4);
        Need(8);
    }

private:
    bool FStarted = false;
};

// GIF: header and logical screen (13 bytes) with an optional global colour
// table, then extension blocks (0x21) and images (0x2C) made of data
// sub-blocks, until the trailer 0x3B.
class TGifEnd : public TBlockWalker {
public:
    TGifEnd() { Need(13); }

protected:
    void Block(const uint8_t* H, uint64_t At) override {
        switch (FState) {
        case State::Screen:
            if (std::memcmp(H, "GIF8", 4) != 0) return Fail();
            if (H[10] & 0x80) Skip(3u << ((H[10] & 7) + 1));
            return Intro();
        case State::Intro:
            if (H[0] == 0x3B) return Finish(At + 1);
            if (H[0] == 0x21) {
                FState = State::Label;
                return Need(1);
            }
            if (H[0] == 0x2C) {
                FState = State::Image;
                return Need(9);
            }
            return Fail();
        case State::Label:
            return SubBlocks();
        case State::Image:
            if (H[8] & 0x80) Skip(3u << ((H[8] & 7) + 1));
            FState = State::CodeSize;
            return Need(1);
        case State::CodeSize:
            if (H[0] > 12) return Fail();
            return SubBlocks();
        case State::SubBlock:
            if (H[0] == 0) return Intro();
            Skip(H[0]);
            return Need(1);
        }
    }

private:
    enum class State { Screen, Intro, Label, Image, CodeSize, SubBlock };
    void Intro() {
        FState = State::Intro;
        Need(1);
    }
    void SubBlocks() {
        FState = State::SubBlock;
        Need(1);
    }
    State FState = State::Screen;
};

// MP3 with an ID3 version-2 tag in front: the tag, then audio frames of one
// version, layer and sample rate. The first bytes that are no such frame end
// the file, or an ID3 version-1 tag there, 128 bytes long; cut short, the
// file ends after its last whole frame.
class TMp3End : public TBlockWalker {
public:
    TMp3End() { Need(10); }

protected:
    void Block(const uint8_t* H, uint64_t At) override {
        if (!FTagDone) {
            if (std::memcmp(H, "ID3", 3) != 0) return Fail();
            uint32_t size = 0;
            for (int k = 6; k < 10; ++k) {
                if (H[k] & 0x80) return Fail();
                size = size << 7 | H[k];
            }
            FTagDone = true;
            Skip(uint64_t{size} + ((H[5] & 0x10) ? 10 : 0));
            return Need(4);
        }
        uint16_t length = 0;
        const bool frame = IsMpegAudioFrame(H, length) &&
                           (FFrames == 0 || ((H[1] & 0xFE) == FKind[0] && (H[2] & 0x0C) == FKind[1]));
        if (!frame) {
            if (FFrames == 0) return Fail();
            return Finish(std::memcmp(H, "TAG", 3) == 0 ? At + 128 : At);
        }
        if (FFrames++ == 0) {
            FKind[0] = H[1] & 0xFE;
            FKind[1] = H[2] & 0x0C;
        }
        Mark(At + length);
        Skip(length - 4u);
        Need(4);
    }

private:
    bool FTagDone = false;
    uint64_t FFrames = 0;
    uint8_t FKind[2] = {};
};

// JPEG: marker segments up to the scan, the entropy-coded data (where a
// 0xFF is followed by 0x00 or a restart marker), further segments and scans
// of a progressive picture, and the end-of-image marker after a scan. The
// thumbnail of an Exif segment lies inside that segment and is passed over.
class TJpegEnd : public TFileEndFinder {
protected:
    void Consume(const uint8_t* Data, size_t Count) override {
        size_t i = 0;
        while (i < Count && !Done() && !Failed()) {
            const uint8_t b = Data[i];
            switch (FState) {
            case State::Soi0:
                if (b != 0xFF) return Fail();
                FState = State::Soi1;
                ++i;
                break;
            case State::Soi1:
                if (b != 0xD8) return Fail();
                FState = State::Marker0;
                ++i;
                break;
            case State::Marker0:
                if (b != 0xFF) return Fail();
                FState = State::Marker1;
                ++i;
                break;
            case State::Marker1:
                ++i;
                Marker(b, Fed() + i);
                break;
            case State::Length0:
                FLength = uint32_t{b} << 8;
                FState = State::Length1;
                ++i;
                break;
            case State::Length1:
                FLength |= b;
                ++i;
                if (FLength < 2) return Fail();
                FSkip = FLength - 2;
                FState = State::Segment;
                break;
            case State::Segment: {
                const size_t take = static_cast<size_t>(std::min<uint64_t>(FSkip, Count - i));
                i += take;
                FSkip -= take;
                if (FSkip == 0) FState = FCode == 0xDA ? State::Entropy : State::Marker0;
                break;
            }
            case State::Entropy: {
                const void* ff = std::memchr(Data + i, 0xFF, Count - i);
                if (!ff) return;
                i = static_cast<size_t>(static_cast<const uint8_t*>(ff) - Data) + 1;
                FState = State::EntropyFF;
                break;
            }
            case State::EntropyFF:
                ++i;
                if (b == 0x00 || (b >= 0xD0 && b <= 0xD7))
                    FState = State::Entropy;
                else if (b != 0xFF)
                    Marker(b, Fed() + i);
                break;
            }
        }
    }

private:
    enum class State { Soi0, Soi1, Marker0, Marker1, Length0, Length1, Segment, Entropy, EntropyFF };

    // The marker code byte B, whose end lies at After.
    void Marker(uint8_t B, uint64_t After) {
        if (B == 0xFF) return;  // fill byte before a marker
        if (B == 0xD9) {
            if (FScanned) return Finish(After);
            return Fail();
        }
        if (B == 0x00 || B == 0xD8) return Fail();
        if (B == 0x01 || (B >= 0xD0 && B <= 0xD7)) {
            FState = State::Marker0;
            return;
        }
        FCode = B;
        if (B == 0xDA) FScanned = true;
        FState = State::Length0;
    }

    State FState = State::Soi0;
    uint8_t FCode = 0;
    uint32_t FLength = 0;
    uint64_t FSkip = 0;
    bool FScanned = false;
};

// PDF: every "%%EOF" with the line end behind it is a place where the file
// may end (an updated file has one per revision); the file ends at the last
// one before the next find.
class TPdfEnd : public TFileEndFinder {
protected:
    void Consume(const uint8_t* Data, size_t Count) override {
        static constexpr char kMark[] = "%%EOF";
        for (size_t i = 0; i < Count; ++i) {
            if (FMatched == 0 && FLineEnd == 0) {
                // Nothing begun: only a '%' can begin a mark.
                const void* next = std::memchr(Data + i, '%', Count - i);
                if (!next) return;
                i = static_cast<size_t>(static_cast<const uint8_t*>(next) - Data);
            }
            const uint8_t b = Data[i];
            if (FLineEnd != 0) {
                // After a mark: CR, LF or CR LF belong to it.
                const bool take = FLineEnd == 1 ? (b == '\r' || b == '\n') : b == '\n';
                FLineEnd = take && FLineEnd == 1 && b == '\r' ? 2 : 0;
                if (take) {
                    MoveLastMark(Fed() + i + 1);
                    continue;
                }
            }
            if (b == static_cast<uint8_t>(kMark[FMatched])) {
                if (++FMatched == 5) {
                    FMatched = 0;
                    Mark(Fed() + i + 1);
                    FLineEnd = 1;
                }
            } else {
                // "%%%EOF": a third '%' keeps the two before it.
                FMatched = b == '%' ? (FMatched >= 1 ? 2 : 1) : 0;
            }
        }
    }

private:
    int FMatched = 0;
    uint8_t FLineEnd = 0;  // 1: a mark just ended; 2: after its CR
};

}  // namespace

std::unique_ptr<TFileEndFinder> MakeFileEndFinder(std::string_view Extension) {
    if (Extension == "JPG") return std::make_unique<TJpegEnd>();
    if (Extension == "PNG") return std::make_unique<TPngEnd>();
    if (Extension == "GIF") return std::make_unique<TGifEnd>();
    if (Extension == "PDF") return std::make_unique<TPdfEnd>();
    if (Extension == "MP3") return std::make_unique<TMp3End>();
    return nullptr;
}

}  // namespace rec
