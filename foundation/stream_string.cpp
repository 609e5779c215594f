/*
 * Stores text as length-prefixed records on a TStream and reads it back. Both writers first bring
 * the text down to kStreamStringMaxBytes, then share WriteRecord; both readers share ReadRecord
 * and differ only in how they decode the bytes. Exceptions raised by the stream end in those two
 * helpers and come out as a plain false.
 */
#include "foundation/stream_string.h"

#include <algorithm>
#include <vector>

#include "foundation/text_encoding.h"
#include "foundation/utf_text.h"

namespace rec {

namespace {

// Length must fit in the two length bytes; both callers cap it at 2048. Header and text go out in
// one WriteBuffer call. After a failure the position is not put back, unlike in ReadRecord.
bool WriteRecord(TStream& Stream, const uint8_t* Bytes, size_t Length) {
    std::vector<uint8_t> record(4 + Length);
    record[0] = kStreamStringMarker & 0xFF;
    record[1] = kStreamStringMarker >> 8;
    record[2] = static_cast<uint8_t>(Length & 0xFF);
    record[3] = static_cast<uint8_t>(Length >> 8);
    std::copy(Bytes, Bytes + Length, record.begin() + 4);
    try {
        Stream.WriteBuffer(record.data(), static_cast<int64_t>(record.size()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Reads one record's text bytes; on failure puts the stream back at the record's start.
bool ReadRecord(TStream& Stream, std::vector<uint8_t>& Bytes) {
    Bytes.clear();
    // Stays -1 when Position itself raises, so the handler knows there is no place to go back to.
    int64_t start = -1;
    try {
        start = Stream.Position();
        uint8_t head[4];
        Stream.ReadBuffer(head, 2);
        if ((head[0] | head[1] << 8) != kStreamStringMarker) throw EReadError("no string record");
        Stream.ReadBuffer(head + 2, 2);
        const unsigned length = head[2] | head[3] << 8;
        if (length > kStreamStringMaxBytes) throw EReadError("string record too long");
        Bytes.resize(length);
        Stream.ReadBuffer(Bytes.data(), length);
        return true;
    } catch (const std::exception&) {
        Bytes.clear();
        try {
            if (start >= 0) Stream.SetPosition(start);
        } catch (const std::exception&) {
        }
        return false;
    }
}

}  // namespace

bool WriteWideStringToStream(TStream& Stream, const std::string& Text) {
    std::u16string units = Utf8ToUtf16(Text);
    constexpr size_t kMaxUnits = kStreamStringMaxBytes / 2;
    if (units.size() > kMaxUnits) {
        size_t n = kMaxUnits;
        // With 1025 units or more, n starts at 1024; a high surrogate in units[1023] has its
        // partner beyond the cut, so 1023 units (2046 bytes) remain.
        if (units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;  // keep a pair whole
        units.resize(n);
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t u : units) {
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    return WriteRecord(Stream, bytes.data(), bytes.size());
}

bool ReadWideStringFromStream(TStream& Stream, std::string& Text) {
    Text.clear();
    std::vector<uint8_t> bytes;
    if (!ReadRecord(Stream, bytes)) return false;
    Text = Utf16LeToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return true;
}

bool WriteStringToStream(TStream& Stream, const std::string& Text) {
    const size_t length = Utf8CutLength(Text, kStreamStringMaxBytes);
    return WriteRecord(Stream, reinterpret_cast<const uint8_t*>(Text.data()), length);
}

bool ReadStringFromStream(TStream& Stream, std::string& Text) {
    Text.clear();
    std::vector<uint8_t> bytes;
    if (!ReadRecord(Stream, bytes)) return false;
    // The bytes are taken as stored, with no check that they are valid UTF-8.
    Text.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace rec
