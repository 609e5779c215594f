// The MPEG audio and video scanners of the signature scan: MP3 streams as
// chains of audio frames, MPG program streams as packs of PES packets.
#include <cstring>

#include "engine/devices/device.h"
#include "engine/raw/raw_analyser.h"
#include "foundation/path_helpers.h"
#include "foundation/text_encoding.h"

namespace rec {

namespace {

// kbit/s by [row][bitrate index]; rows: MPEG-1 Layer I, II, III, MPEG-2/2.5
// Layer I, MPEG-2/2.5 Layer II and III.
constexpr uint16_t kBitrates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
// Hz by [version code][sample-rate index]; version codes 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1.
constexpr uint32_t kSampleRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

constexpr uint8_t kPackStart = 0xBA;
constexpr uint8_t kSystemHeader = 0xBB;
constexpr uint8_t kProgramEnd = 0xB9;

// A start code 00 00 01 xx at Pos, its code byte in Code, when 4 bytes lie in the buffer.
bool StartCodeAt(const uint8_t* B, uint32_t Size, int64_t Pos, uint8_t& Code) {
    if (Pos < 0 || Pos + 4 > int64_t{Size}) return false;
    if (!MatchBigEndian(B + Pos, 0x000001, 3)) return false;
    Code = B[Pos + 3];
    return true;
}

// The 16-bit length at bytes 4-5 of the packet at Pos; False when it lies outside the buffer.
bool PacketLengthAt(const uint8_t* B, uint32_t Size, int64_t Pos, uint32_t& Length) {
    if (Pos < 0 || Pos + 6 > int64_t{Size}) return false;
    Length = ReadBigEndian(B + Pos + 4, 2);
    return true;
}

// The first position from From on, below Limit, where 00 00 01 begins (its
// bytes may run up to Size); Limit when there is none.
int64_t NextStartCode(const uint8_t* B, uint32_t Size, int64_t From, int64_t Limit) {
    for (int64_t q = From; q < Limit;) {
        const int64_t reach = std::min<int64_t>(Limit + 2, Size);
        if (q + 2 >= reach) return Limit;
        const void* one = std::memchr(B + q + 2, 0x01, static_cast<size_t>(reach - q - 2));
        if (!one) return Limit;
        const int64_t at = static_cast<const uint8_t*>(one) - B;  // the 01 byte
        if (B[at - 1] == 0 && B[at - 2] == 0) return at - 2;
        q = at - 1;
    }
    return Limit;
}

}  // namespace

bool MatchBigEndian(const uint8_t* Bytes, uint32_t Value, int Count) {
    for (int i = 0; i < Count; ++i)
        if (Bytes[i] != static_cast<uint8_t>(Value >> (8 * (Count - 1 - i)))) return false;
    return true;
}

uint32_t ReadBigEndian(const uint8_t* Bytes, int Count) {
    uint32_t v = 0;
    for (int i = 0; i < Count; ++i) v = (v << 8) | Bytes[i];
    return v;
}

bool IsMpegAudioFrame(const uint8_t* H, uint16_t& FrameLength) {
    FrameLength = 0;
    if (H[0] != 0xFF || (H[1] & 0xE0) != 0xE0) return false;
    const int version = (H[1] >> 3) & 3;
    const int layer = (H[1] >> 1) & 3;  // 1 Layer III, 2 Layer II, 3 Layer I
    const int bitrateIndex = H[2] >> 4;
    const int rateIndex = (H[2] >> 2) & 3;
    const int padding = (H[2] >> 1) & 1;
    const int emphasis = H[3] & 3;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || emphasis == 2)
        return false;
    const bool mpeg1 = version == 3;
    int row = 0;
    if (mpeg1)
        row = layer == 3 ? 0 : (layer == 2 ? 1 : 2);
    else
        row = layer == 3 ? 3 : 4;
    const uint32_t bitrate = kBitrates[row][bitrateIndex];
    const uint32_t rate = kSampleRates[version][rateIndex];
    uint32_t length = 0;
    if (layer == 3)
        length = (12000 * bitrate / rate + padding) * 4;
    else if (layer == 2 || mpeg1)
        length = 144000 * bitrate / rate + padding;
    else
        length = 72000 * bitrate / rate + padding;
    if (length < 32) return false;
    FrameLength = static_cast<uint16_t>(length);
    return true;
}

std::string Id3TitleFileName(const uint8_t* Title30) {
    size_t n = 0;
    while (n < 30 && Title30[n] != 0) ++n;  // the title ends at its first NUL
    std::string text = Windows1252ToUtf8(std::string_view(reinterpret_cast<const char*>(Title30), n));
    const auto trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
    size_t a = 0, b = text.size();
    while (a < b && trimmed(text[a])) ++a;
    while (b > a && trimmed(text[b - 1])) --b;
    text = text.substr(a, b - a);
    // Control characters inside the title go too.
    std::string clean;
    for (char c : text)
        if (!(static_cast<unsigned char>(c) < 0x20 || c == 0x7F)) clean.push_back(c);
    if (clean.empty()) return {};
    ReplaceInvalidFileNameChars(clean);
    return CleanFileNameComponent(clean.substr(0, 251)) + ".MP3";
}

void TRawAnalyser::ScanMpegAudio(uint64_t Sector, const uint8_t* Buffer, uint32_t BufSize) {
    const uint32_t sectorSize = SectorBytes();
    if (sectorSize == 0 || !TargetDir) return;
    const int64_t walkEnd = std::min(BufSize, sectorSize);
    int64_t p = AudioCarry;
    // A header is tested only where all its 4 bytes lie in the buffer.
    const auto frameAt = [&](int64_t Pos, uint16_t& Length) {
        return Pos >= 0 && Pos + 4 <= int64_t{BufSize} && IsMpegAudioFrame(Buffer + Pos, Length);
    };
    while (p < walkEnd) {
        if (!OwnsOpenFile(TRawFinder::MpegAudio) && p >= 0 && Buffer[p] != 0xFF) {
            // Without a stream of its own only a frame sync can count: the
            // bytes before the next 0xFF would each just reset the count.
            const void* next = std::memchr(Buffer + p, 0xFF, static_cast<size_t>(walkEnd - p));
            AudioFrameCount = 0;
            p = next ? static_cast<const uint8_t*>(next) - Buffer : walkEnd;
            continue;
        }
        uint16_t length = 0;
        bool valid = frameAt(p, length);
        if (valid && !OwnsOpenFile(TRawFinder::MpegAudio)) {
            // Without a stream of its own a header counts only when two more follow.
            int64_t q = p;
            int chain = 0;
            uint16_t l = 0;
            while (chain < 3 && q < int64_t{BufSize} && frameAt(q, l)) {
                ++chain;
                q += l;
            }
            valid = chain == 3;
        }
        if (valid) {
            ++AudioFrameCount;
            // Frames inside an MP3 the signatures found belong to it.
            const bool insideSignatureMp3 = OpenFile && !OpenEndKnown && OpenFinder == TRawFinder::Signature &&
                                            OpenFile->Extension == "MP3";
            if (AudioFrameCount == 3 && !insideSignatureMp3 && !OwnsOpenFile(TRawFinder::MpegAudio)) {
                ++MpegFileCount;
                NewFind(Sector, "MP3", TRawFinder::MpegAudio);
            }
            p += length;
            continue;
        }
        AudioFrameCount = 0;
        if (OwnsOpenFile(TRawFinder::MpegAudio)) {
            // An ID3 version-1 tag ends the stream: "TAG" followed by more
            // than 8 bytes that are 0 or a blank, counted up to tagEnd. The
            // counts come from one suffix sum, so the search stays linear.
            const int64_t tagEnd = std::min<int64_t>(BufSize, int64_t{sectorSize} + 128);
            std::vector<uint32_t> fill(static_cast<size_t>(std::max<int64_t>(tagEnd - p, 0)) + 1, 0);
            for (int64_t i = tagEnd - 1; i >= p; --i)
                fill[static_cast<size_t>(i - p)] =
                    fill[static_cast<size_t>(i - p + 1)] + ((Buffer[i] == 0 || Buffer[i] == ' ') ? 1 : 0);
            for (int64_t t = p; t < walkEnd && t + 3 <= tagEnd; ++t) {
                if (std::memcmp(Buffer + t, "TAG", 3) != 0) continue;
                if (fill[static_cast<size_t>(t + 3 - p)] <= 8) continue;
                TRawFile* f = OpenFile;
                // The title is taken only when all its 30 bytes were read.
                if (t + 33 <= int64_t{BufSize}) {
                    const std::string name = Id3TitleFileName(Buffer + t + 3);
                    if (!name.empty()) f->SetName(name);
                }
                EndOpenFile((Sector - f->StartSector) * sectorSize + static_cast<uint64_t>(t) + 128);
                OpenFile = nullptr;
                break;
            }
            if (OwnsOpenFile(TRawFinder::MpegAudio)) {
                EndOpenFile((Sector - OpenFile->StartSector + 1) * sectorSize);
                OpenFile = nullptr;
            }
        }
        p += 1;
    }
    AudioCarry = static_cast<int32_t>(p - sectorSize);
}

bool TRawAnalyser::PacksAhead(uint64_t Sector, const uint8_t* Buffer, uint32_t BufSize, int64_t From,
                              uint64_t& Next) {
    const uint64_t base = Sector * SectorBytes();
    if (From < 0) return false;
    // Each packet leads to one position: the next packet, a pack, or bytes
    // that end the stream. What a walk learnt is kept for every packet it
    // passed, so no packet is read twice while it lies ahead, however many
    // pack starts (hidden in packets, say) lead into the same chain.
    PacketPath.clear();
    uint64_t x = base + static_cast<uint64_t>(From);
    bool counted = false;  // at least one packet before the next pack
    TPacketChain result{x, TPacketChain::Open};
    for (;;) {
        const auto known = PacketChains.find(x);
        if (known != PacketChains.end()) {
            counted = true;
            // A walk that ran out of look-ahead goes on where it stopped.
            if (known->second.Kind == TPacketChain::Open && known->second.Reach - base < BufSize &&
                known->second.Reach != x) {
                PacketPath.push_back(x);
                x = known->second.Reach;
                continue;
            }
            result = known->second;
            break;
        }
        const uint64_t at = x - base;
        uint8_t code = 0;
        uint32_t length = 0;
        if (at + 6 > BufSize) {
            // Too near the end of the look-ahead to tell; a pack start needs 4 bytes.
            const bool pack = at + 4 <= BufSize && StartCodeAt(Buffer, BufSize, int64_t(at), code) && code == kPackStart;
            result = {x, pack ? TPacketChain::Pack : TPacketChain::Open};
            break;
        }
        if (!StartCodeAt(Buffer, BufSize, int64_t(at), code) || code == kProgramEnd) {
            result = {x, TPacketChain::Dead};
            break;
        }
        if (code == kPackStart) {
            result = {x, TPacketChain::Pack};
            break;
        }
        PacketLengthAt(Buffer, BufSize, int64_t(at), length);
        ++PacketsExamined;
        PacketPath.push_back(x);
        counted = true;
        x += 6 + length;
    }
    for (const uint64_t node : PacketPath) PacketChains[node] = result;
    if (!counted || result.Kind != TPacketChain::Pack || result.Reach - base >= BufSize) return false;
    Next = result.Reach;
    return true;
}

void TRawAnalyser::ScanMpegVideo(uint64_t Sector, const uint8_t* Buffer, uint32_t BufSize) {
    const uint32_t sectorSize = SectorBytes();
    if (sectorSize == 0 || !TargetDir) return;
    // What lies behind this sector is not walked again.
    PacketChains.erase(PacketChains.begin(), PacketChains.lower_bound(Sector * sectorSize));
    const int64_t walkEnd = std::min(BufSize, sectorSize);
    int64_t p = VideoCarry;
    int64_t endPos = -1;
    // Skips a system header at Pos; returns the position after it.
    const auto skipSystemHeader = [&](int64_t Pos) {
        uint8_t code = 0;
        uint32_t len = 0;
        if (StartCodeAt(Buffer, BufSize, Pos, code) && code == kSystemHeader && PacketLengthAt(Buffer, BufSize, Pos, len))
            return Pos + 6 + len;
        return Pos;
    };
    while (p < walkEnd) {
        if (VideoState == 0 && !OwnsOpenFile(TRawFinder::MpegVideo) && p >= 0) {
            // Searching without a stream of its own, every byte that starts
            // no start code only resets the counts: go to the next 00 00 01.
            const int64_t q = NextStartCode(Buffer, BufSize, p, walkEnd);
            if (q > p) {
                VideoPesCount = 0;
                p = q;
                continue;
            }
        }
        bool end = false;
        uint8_t code = 0;
        const bool start = StartCodeAt(Buffer, BufSize, p, code);
        if (VideoState == 1) {
            uint32_t len = 0;
            if (start && code == kPackStart) {
                VideoState = 0;
            } else if (start && code == kProgramEnd) {
                end = true;
                p += 4;
                endPos = p - 1;
            } else if (start && PacketLengthAt(Buffer, BufSize, p, len)) {
                ++VideoPesCount;
                p += 6 + len;
            } else {
                end = true;
                p += 1;
            }
        } else if (start && code == kPackStart) {
            uint32_t header = 0;
            if (p + 5 <= int64_t{BufSize}) {
                const uint8_t b = Buffer[p + 4];
                if ((b >> 4) == 0x2) {
                    VideoIsMpeg2 = false;
                    header = 12;
                } else if ((b >> 6) == 0x1) {
                    VideoIsMpeg2 = true;
                    header = 14;
                }
            }
            if (header == 0) {
                end = true;
                p += 1;
            } else if (OwnsOpenFile(TRawFinder::MpegVideo)) {
                p = skipSystemHeader(p + header);
                VideoState = 1;
            } else {
                uint64_t next = 0;
                if (PacksAhead(Sector, Buffer, BufSize, skipSystemHeader(p + header), next)) {
                    ++MpegFileCount;
                    NewFind(Sector, "MPG", TRawFinder::MpegVideo);
                    p = static_cast<int64_t>(next - Sector * sectorSize);
                } else {
                    end = true;
                    p += 1;
                }
            }
        } else if (start && code == kProgramEnd) {
            end = true;
            p += 4;
            endPos = p - 1;
        } else {
            end = true;
            p += 1;
        }
        if (end) {
            if (OwnsOpenFile(TRawFinder::MpegVideo)) {
                const uint64_t before = (Sector - OpenFile->StartSector) * sectorSize;
                EndOpenFile(endPos >= 0 ? before + static_cast<uint64_t>(endPos) + 1 : before + sectorSize);
                OpenFile = nullptr;
            }
            VideoPesCount = 0;
            VideoState = 0;
        }
    }
    VideoCarry = static_cast<int32_t>(p - sectorSize);
}

}  // namespace rec
