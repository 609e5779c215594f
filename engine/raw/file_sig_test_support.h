// Tests only: signatures built and listed in one line each, and database files
// written byte by byte from the documented layout (not by the class under test).
#pragma once

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/raw/file_sig_database.h"
#include "engine/raw/sig_db_scramble_key.h"
#include "foundation/byte_helpers.h"

namespace rec::test_support {

inline TFileSigPattern Pat(const std::string& Bytes, int32_t Offset) {
    return {std::vector<uint8_t>(Bytes.begin(), Bytes.end()), Offset};
}

inline TFileSig Sig(const std::string& Ext, std::initializer_list<TFileSigPattern> Patterns,
                    std::initializer_list<int32_t> Numbers = {}) {
    TFileSig s;
    s.Extension = Ext;
    TFileSigPattern* slots[] = {&s.Pattern1, &s.Pattern2, &s.Pattern3};
    size_t i = 0;
    for (const TFileSigPattern& p : Patterns) *slots[i++] = p;
    int32_t* numbers[] = {&s.DefaultSize, &s.SizeFieldWidth, &s.SizeFieldOffset, &s.SizeMultiplier, &s.SizeAddend};
    i = 0;
    for (int32_t n : Numbers) *numbers[i++] = n;
    return s;
}

// "EXT|info1|info2|info3|info4|HEX@off HEX@off HEX@off|default width offset multiplier addend"
inline std::string Summary(const TFileSig& S) {
    std::string r = S.Extension + "|" + S.Info1 + "|" + S.Info2 + "|" + S.Info3 + "|" + S.Info4 + "|";
    for (const TFileSigPattern* p : S.Patterns())
        r += BytesToHexString(p->Data.data(), p->Data.size()) + "@" + std::to_string(p->Offset) +
             (p == &S.Pattern3 ? "|" : " ");
    for (int32_t n : {S.DefaultSize, S.SizeFieldWidth, S.SizeFieldOffset, S.SizeMultiplier, S.SizeAddend})
        r += std::to_string(n) + " ";
    r.pop_back();
    return r;
}

inline std::vector<std::string> Summaries(const std::vector<TFileSig>& List) {
    std::vector<std::string> r;
    for (const TFileSig& s : List) r.push_back(Summary(s));
    return r;
}

// The stored byte that the documented read step, ((~s ^ K1) + K2) ^ K3, turns into Plain.
inline uint8_t StoredFor(uint8_t Plain) {
    for (int s = 0; s < 256; ++s) {
        const auto read = static_cast<uint8_t>(
            static_cast<uint8_t>((static_cast<uint8_t>(~s) ^ SigDbMaskK1) + SigDbOffsetK2) ^ SigDbMaskK3);
        if (read == Plain) return static_cast<uint8_t>(s);
    }
    return 0;  // not reached: the read step is a permutation
}

using TBytes = std::vector<uint8_t>;

inline void AddU32(TBytes& Out, uint32_t V) {
    for (int i = 0; i < 4; ++i) Out.push_back(static_cast<uint8_t>(V >> (8 * i)));
}

// The plain body of a record: five counted strings, three patterns, five numbers.
inline TBytes PlainRecord(const TFileSig& S) {
    TBytes b;
    for (const std::string* t : {&S.Extension, &S.Info1, &S.Info2, &S.Info3, &S.Info4}) {
        AddU32(b, static_cast<uint32_t>(t->size()));
        b.insert(b.end(), t->begin(), t->end());
    }
    for (const TFileSigPattern* p : S.Patterns()) {
        b.push_back(static_cast<uint8_t>(p->Data.size()));
        b.insert(b.end(), p->Data.begin(), p->Data.end());
        AddU32(b, static_cast<uint32_t>(p->Offset));
    }
    for (int32_t n : {S.DefaultSize, S.SizeFieldWidth, S.SizeFieldOffset, S.SizeMultiplier, S.SizeAddend})
        AddU32(b, static_cast<uint32_t>(n));
    return b;
}

// A database file: header record, then each body with its length in front and scrambled.
class TDbBytes {
public:
    // The header body: the magic, padded with zeros to BodySize bytes.
    explicit TDbBytes(size_t BodySize = 45, const std::string& Magic = "\x09" "FILESIGDB") {
        AddU32(Bytes, static_cast<uint32_t>(BodySize));
        Bytes.insert(Bytes.end(), Magic.begin(), Magic.end());
        Bytes.resize(4 + BodySize, 0);
    }
    TDbBytes& Record(const TBytes& Plain, uint32_t Length) {
        AddU32(Bytes, Length);
        for (uint8_t b : Plain) Bytes.push_back(StoredFor(b));
        return *this;
    }
    TDbBytes& Record(const TBytes& Plain) { return Record(Plain, static_cast<uint32_t>(Plain.size())); }
    TDbBytes& Record(const TFileSig& S) { return Record(PlainRecord(S)); }

    void WriteTo(const std::string& Path) const {
        std::ofstream(Path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    }

    TBytes Bytes;
};

}  // namespace rec::test_support
