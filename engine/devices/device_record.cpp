#include "engine/devices/device_record.h"

#include "foundation/stream.h"

namespace rec {

void TRecordWriter::WriteTo(TStream& Stream) {
    Stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
    FData.clear();
}

void TRecordReader::Bytes(std::span<uint8_t> B) {
    FStream.ReadBuffer(B.data(), static_cast<int64_t>(B.size()));
}

uint64_t TRecordReader::Remaining() { return static_cast<uint64_t>(FStream.Remaining()); }

uint64_t TRecordReader::Le(int N) {
    uint8_t b[8] = {};
    FStream.ReadBuffer(b, N);
    uint64_t v = 0;
    for (int i = N - 1; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}

std::u16string Utf8ToUtf16(const std::string& S) {
    std::u16string out;
    size_t i = 0;
    while (i < S.size()) {
        const auto c = static_cast<uint8_t>(S[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else {
            const int extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
            if (extra > 0) {
                uint32_t v = c & (0x3F >> extra);
                bool good = true;
                for (int k = 1; k <= extra; ++k) {
                    if (i + static_cast<size_t>(k) >= S.size()) { good = false; break; }
                    const auto cc = static_cast<uint8_t>(S[i + k]);
                    if ((cc & 0xC0) != 0x80) { good = false; break; }
                    v = (v << 6) | (cc & 0x3F);
                }
                const uint32_t minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
                if (good && v >= minimum && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                    cp = v;
                    len = static_cast<size_t>(extra) + 1;
                }
            }
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& S) {
    std::string out;
    for (size_t i = 0; i < S.size(); ++i) {
        uint32_t cp = S[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < S.size() && S[i + 1] >= 0xDC00 && S[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (S[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

bool WriteWideStringRecord(TStream& Stream, const std::string& Utf8) {
    std::u16string w = Utf8ToUtf16(Utf8);
    if (w.size() > 1024) w.resize(1024);
    try {
        TRecordWriter out;
        out.U16(0xAAFF);
        out.U16(static_cast<uint16_t>(w.size() * 2));
        for (char16_t c : w) out.U16(c);
        out.WriteTo(Stream);
        return true;
    } catch (const EStreamError&) {
        return false;
    }
}

bool ReadWideStringRecord(TStream& Stream, std::string& Utf8) {
    Utf8.clear();
    try {
        TRecordReader in(Stream);
        if (in.U16() != 0xAAFF) return false;
        const uint16_t len = in.U16();
        if (len > 2048) return false;
        std::u16string w;
        for (uint16_t i = 0; i + 1 < len; i += 2) w.push_back(static_cast<char16_t>(in.U16()));
        if (len & 1) in.U8();
        Utf8 = Utf16ToUtf8(w);
        return true;
    } catch (const EStreamError&) {
        return false;
    }
}

}  // namespace rec
