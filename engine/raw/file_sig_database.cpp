/*
 * Loads file signatures from a database file, sorts and indexes them, and finds the one that
 * matches a buffer. LoadFromFile walks the records by their stored lengths, lets a bounded reader
 * fill each signature and appends those that pass the checks; SaveToFile writes the same layout.
 * FindSignature looks only through the index, so BuildIndex has to run after the list is loaded or
 * changed, since the slots hold positions in the sorted list. CompareFileSigs ties sorting and
 * searching together: its order puts signatures with the same first offset and byte side by side.
 */
#include "engine/raw/file_sig_database.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/raw/sig_db_crypted_stream.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/list_sort.h"
#include "foundation/little_endian.h"
#include "foundation/message_box.h"

namespace rec {

namespace {

// The magic at the start of the header body: a length-prefixed 8-bit string.
constexpr char Magic[] = "\x09" "FILESIGDB";
constexpr size_t MagicSize = sizeof Magic - 1;
// Bytes of the header body the writer stores (the reader takes HeaderSize - 4).
constexpr uint32_t WrittenHeaderBody = TFileSigDataBase::HeaderSize - 4;

// Reads the fields of one record from the stream, each only when it lies whole
// inside the file: a count or length beyond the file's end fails the field and
// every field after it, and sizes no allocation.
class TRecordReader {
public:
    // Pos must be where the stream already stands: the reader counts from it but does not seek.
    // End is an absolute file position, like Pos.
    TRecordReader(TSigDbCryptedStream& Stream, int64_t Pos, int64_t End) : S(Stream), FPos(Pos), FEnd(End) {}

    bool Bytes(void* Buffer, int64_t Count) {
        // A failure stays in FOk, so after one short field the later ones fail too instead of
        // taking bytes from the middle of something else.
        if (!FOk || Count > FEnd - FPos || S.Read(Buffer, Count) != Count) return FOk = false;
        FPos += Count;
        return true;
    }
    bool I32(int32_t& Value) {
        uint8_t b[4];
        if (!Bytes(b, 4)) return false;
        Value = static_cast<int32_t>(LoadU32(b, 0));
        return true;
    }
    bool String(std::string& Value) {
        uint8_t b[4];
        if (!Bytes(b, 4)) return false;
        const uint32_t count = LoadU32(b, 0);
        if (count > FEnd - FPos) return FOk = false;
        std::string s(count, '\0');
        if (!Bytes(s.data(), count)) return false;
        Value = std::move(s);
        return true;
    }
    bool Pattern(TFileSigPattern& Value) {
        uint8_t length = 0;
        if (!Bytes(&length, 1)) return false;
        std::vector<uint8_t> data(length);
        if (length > 0 && !Bytes(data.data(), length)) return false;
        int32_t offset = 0;
        if (!I32(offset)) return false;
        // Both members are set together at the end, so a pattern cut inside its data or offset
        // stays absent.
        Value.Data = std::move(data);
        Value.Offset = offset;
        return true;
    }

private:
    TSigDbCryptedStream& S;
    int64_t FPos;
    int64_t FEnd;
    bool FOk = true;
};

// The order of these lists is the file layout and has to stay the same as in RecordBody. A field
// that fails ends the reading, and the fields after it keep their defaults.
void ReadRecord(TRecordReader& R, TFileSig& Sig) {
    for (std::string* s : {&Sig.Extension, &Sig.Info1, &Sig.Info2, &Sig.Info3, &Sig.Info4})
        if (!R.String(*s)) return;
    for (TFileSigPattern* p : {&Sig.Pattern1, &Sig.Pattern2, &Sig.Pattern3})
        if (!R.Pattern(*p)) return;
    for (int32_t* v : {&Sig.DefaultSize, &Sig.SizeFieldWidth, &Sig.SizeFieldOffset, &Sig.SizeMultiplier,
                       &Sig.SizeAddend})
        if (!R.I32(*v)) return;
}

// Why a loaded record cannot serve; null when it can.
const char* RecordFault(const TFileSig& Sig) {
    // A record cut before or inside its first pattern also ends up here, since that pattern is
    // then still empty; one cut later can still pass with what was read.
    if (!Sig.Pattern1.Present()) return "no first pattern";
    for (const TFileSigPattern* p : Sig.Patterns())
        if (p->Present() && (p->Offset < 0 || p->Offset > FileSigMaxOffset)) return "pattern offset out of range";
    if (Sig.SizeFieldWidth > 0 && (Sig.SizeFieldOffset < 0 || Sig.SizeFieldOffset > FileSigMaxOffset))
        return "size-field offset out of range";
    return nullptr;
}

void PutU32(std::vector<uint8_t>& Out, uint32_t Value) {
    for (int i = 0; i < 4; ++i) Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}

std::vector<uint8_t> RecordBody(const TFileSig& Sig) {
    std::vector<uint8_t> out;
    for (const std::string* s : {&Sig.Extension, &Sig.Info1, &Sig.Info2, &Sig.Info3, &Sig.Info4}) {
        PutU32(out, static_cast<uint32_t>(s->size()));
        out.insert(out.end(), s->begin(), s->end());
    }
    for (const TFileSigPattern* p : Sig.Patterns()) {
        // The length is stored in one byte, so 256 would be written as 0 with 256 data bytes
        // behind it, and a reader would take those for the offset and the next fields.
        if (p->Data.size() > 255)
            throw std::invalid_argument("pattern of " + Sig.Extension + " is longer than 255 bytes");
        out.push_back(p->Length());
        out.insert(out.end(), p->Data.begin(), p->Data.end());
        PutU32(out, static_cast<uint32_t>(p->Offset));
    }
    for (int32_t v : {Sig.DefaultSize, Sig.SizeFieldWidth, Sig.SizeFieldOffset, Sig.SizeMultiplier, Sig.SizeAddend})
        PutU32(out, static_cast<uint32_t>(v));
    return out;
}

// The sum is taken in 64 bits so that an offset near 2147483647 cannot wrap, and it is tested
// before memcmp reads. Four bytes at offset 6 need a buffer of at least 10. Callers rule out an
// absent pattern with Present() first.
bool PatternMatches(const TFileSigPattern& P, const uint8_t* Buffer, uint32_t BufSize) {
    return P.Offset >= 0 && int64_t{P.Offset} + P.Length() <= int64_t{BufSize} &&
           std::memcmp(Buffer + P.Offset, P.Data.data(), P.Data.size()) == 0;
}

// The size the signature's length field gives; 0 when it has none or the
// field lies outside the buffer. The product is taken in 64 bits and kept to
// its low 32 bits.
int32_t SizeFromField(const TFileSig& Sig, const uint8_t* Buffer, uint32_t BufSize) {
    if (Sig.SizeFieldWidth <= 0) return 0;
    int64_t value = 0;
    const int64_t at = Sig.SizeFieldOffset;
    const int width = Sig.SizeFieldWidth;
    // Another width, such as 3, leaves value at 0, and the result is then the addend alone. One
    // and two bytes are taken as unsigned, four as signed, with a negative value raised to 0
    // below.
    if (width == 1 || width == 2 || width == 4) {
        if (at < 0 || at + width > int64_t{BufSize}) return 0;
        const std::span<const uint8_t> field(Buffer + at, static_cast<size_t>(width));
        value = width == 1   ? int64_t{field[0]}
                : width == 2 ? int64_t{LoadU16(field, 0)}
                             : int64_t{static_cast<int32_t>(LoadU32(field, 0))};
    }
    if (value < 0) value = 0;
    const int64_t size = value * Sig.SizeMultiplier + Sig.SizeAddend;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(size)));
}

}  // namespace

int TFileSig::GetByteAt(int64_t Pos) const {
    for (const TFileSigPattern* p : Patterns())
        if (p->Present() && p->Offset <= Pos && Pos < int64_t{p->Offset} + p->Length())
            return p->Data[static_cast<size_t>(Pos - p->Offset)];
    return -1;
}

int64_t TFileSig::LastPatternPos() const {
    int64_t last = 0;
    for (const TFileSigPattern* p : Patterns())
        if (p->Present()) last = std::max(last, int64_t{p->Offset} + p->Length() - 1);
    return last;
}

int64_t TFileSig::FirstPatternPos() const {
    int64_t first = std::numeric_limits<int32_t>::max();
    for (const TFileSigPattern* p : Patterns())
        if (p->Present()) first = std::min(first, int64_t{p->Offset});
    return first;
}

// With offsets from 0 up, where the first offsets differ, the signature with the later one has -1
// at the smaller offset and the other has a byte, so the later offset sorts first. Signatures with
// equal first offsets thus become neighbours, which BuildIndex needs.
int TFileSig::CompareFileSigs(const TFileSig& A, const TFileSig& B) {
    const int64_t lastA = A.LastPatternPos();
    const int64_t lastB = B.LastPatternPos();
    const int64_t n = std::min(lastA, lastB);
    // Where no pattern of either lies both give -1, so only the covered
    // positions (at most six spans of 255 bytes) are compared, in order.
    struct TSpan {
        int64_t From, To;
    };
    TSpan spans[6];
    int count = 0;
    for (const TFileSig* s : {&A, &B})
        for (const TFileSigPattern* p : s->Patterns()) {
            if (!p->Present()) continue;
            const int64_t from = std::max<int64_t>(0, p->Offset);
            const int64_t to = std::min<int64_t>(n, int64_t{p->Offset} + p->Length() - 1);
            if (from <= to) spans[count++] = {from, to};
        }
    // The first difference in position order has to decide, so the spans are walked by ascending
    // start; done keeps positions in overlapping spans from being compared twice.
    for (int i = 1; i < count; ++i)  // by start
        for (int j = i; j > 0 && spans[j].From < spans[j - 1].From; --j) std::swap(spans[j], spans[j - 1]);
    int64_t done = -1;  // positions up to here are compared
    for (int i = 0; i < count; ++i) {
        for (int64_t pos = std::max(spans[i].From, done + 1); pos <= spans[i].To; ++pos) {
            const int a = A.GetByteAt(pos);
            const int b = B.GetByteAt(pos);
            if (a != b) return a < b ? -1 : 1;
        }
        done = std::max(done, spans[i].To);
    }
    if (lastA != lastB) return lastA < lastB ? -1 : 1;
    return 0;
}

// A slot without a table marks the end of the index, so the old numbers left in it are not read
// before BuildIndex sets them again. The table goes before the values it points to.
void TFileSigDataBase::ClearIndex() {
    for (TFileSigIndexSlot& slot : Index) {
        slot.Table.reset();
        slot.Positions.clear();
    }
}

void TFileSigDataBase::Clear() {
    ClearIndex();
    Signatures.clear();
    Signatures.shrink_to_fit();
}

void TFileSigDataBase::Reload() {
    Clear();
    LoadFromFile(FileName);
}

void TFileSigDataBase::LoadFromFile(const std::string& Name) {
    std::unique_ptr<TSigDbCryptedStream> stream;
    try {
        stream = std::make_unique<TSigDbCryptedStream>(Name, fmOpenRead);
    } catch (const EStreamError&) {
        MessageBox(Format("Cannot find signature database %s!", Name), "", MB_OK | MB_ICONERROR);
        return;
    }
    Header.fill(0);
    const int64_t got = stream->Read(Header.data(), HeaderSize);
    if (got < int64_t{4 + MagicSize} || std::memcmp(Header.data() + 4, Magic, MagicSize) != 0) {
        stream.reset();
        MessageBox(Format("Signature database %s has bad format!", Name), "", MB_OK | MB_ICONERROR);
        return;
    }
    const int64_t fileSize = stream->Size();
    // The stored length does not count its own 4 bytes: 45 gives 49, the start of the first
    // record. A longer header is skipped over.
    int64_t pos = int64_t{LoadU32(Header, 0)} + 4;
    stream->SetPosition(pos);
    for (int64_t record = 0;; ++record) {
        uint8_t lengthBytes[4] = {};
        const int64_t n = stream->Read(lengthBytes, 4);
        if (n <= 0) break;
        TFileSig sig;
        // Record bodies are scrambled while the lengths before them are plain, so the flag is on
        // just for the fields.
        stream->Scrambled = true;
        // Fewer than 4 length bytes mean that the file ends here; nothing is then left to read,
        // and the record drops out for want of a first pattern.
        const int64_t end = n == 4 ? std::min(fileSize, pos + 4 + int64_t{LoadU32(lengthBytes, 0)}) : fileSize;
        TRecordReader reader(*stream, pos + n, end);
        ReadRecord(reader, sig);
        stream->Scrambled = false;
        if (const char* fault = RecordFault(sig))
            DebugLogF(1, "TFileSigDataBase.LoadFromFile: record %d (%s) left out: %s", record, sig.Extension, fault);
        else
            Signatures.push_back(std::move(sig));
        // The next record is found from the stored length and not from what the fields used, so
        // surplus bytes are skipped and a failed field does not shift the records after it. pos
        // grows by at least 4 each time, which ends the loop even for lengths of 0.
        pos += int64_t{LoadU32(lengthBytes, 0)} + 4;
        stream->SetPosition(pos);
    }
}

void TFileSigDataBase::SaveToFile(const std::string& Name) const {
    TSigDbCryptedStream stream(Name, fmCreate);
    std::vector<uint8_t> header;
    // The length written is 45 and the zero fill brings the header to 49 bytes, the position at
    // which LoadFromFile then looks for the first record.
    PutU32(header, WrittenHeaderBody);
    header.insert(header.end(), Magic, Magic + MagicSize);
    header.resize(4 + WrittenHeaderBody, 0);
    stream.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
    for (const TFileSig& sig : Signatures) {
        const std::vector<uint8_t> body = RecordBody(sig);
        std::vector<uint8_t> length;
        PutU32(length, static_cast<uint32_t>(body.size()));
        stream.Scrambled = false;
        stream.WriteBuffer(length.data(), 4);
        stream.Scrambled = true;
        stream.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
    }
    stream.Flush();
}

void TFileSigDataBase::BuildIndex() {
    SortList(Signatures, [](const TFileSig& A, const TFileSig& B) { return TFileSig::CompareFileSigs(A, B); });
    ClearIndex();

    // The runs of equal first offsets, in list order (largest offset first).
    std::vector<size_t> runStarts;
    for (size_t i = 0; i < Signatures.size(); ++i)
        if (i == 0 || Signatures[i].FirstPatternPos() != Signatures[i - 1].FirstPatternPos()) runStarts.push_back(i);
    // Too many runs for the slots: the runs of the largest offsets stay out,
    // so that the common types, which begin at small offsets, keep theirs.
    size_t firstRun = 0;
    if (runStarts.size() > Index.size()) {
        // With 600 runs and 512 slots the first 88 runs are skipped; the sort order has put the
        // largest offsets there.
        firstRun = runStarts.size() - Index.size();
        DebugLogF(1, "TFileSigDataBase.BuildIndex: %d signatures of %d first offsets left out of the index",
                  static_cast<int64_t>(runStarts[firstRun]), static_cast<int64_t>(firstRun));
    }

    int s = -1;
    int64_t prevOffset = 0;
    int prevByte = 0;
    for (size_t i = runStarts.empty() ? 0 : runStarts[firstRun]; i < Signatures.size(); ++i) {
        const TFileSig& sig = Signatures[i];
        const int64_t f = sig.FirstPatternPos();
        if (s < 0 || f != prevOffset) {
            TFileSigIndexSlot& slot = Index[static_cast<size_t>(++s)];
            slot.FirstIndex = static_cast<int32_t>(i);
            slot.Offset = static_cast<int32_t>(f);
            // One below the start, because the increment at the end of the loop counts this
            // signature as well.
            slot.LastIndex = static_cast<int32_t>(i) - 1;
            slot.Table = std::make_unique<THashTable64>();
            prevOffset = f;
            prevByte = -2;  // unset
        }
        TFileSigIndexSlot& slot = Index[static_cast<size_t>(s)];
        const int b = sig.GetByteAt(f);
        if (b != prevByte) {
            // A signature without patterns gives -1, which the table does not take.
            if (b >= 0) {
                // Each value has its own allocation because the table holds a pointer to it, which
                // has to stay good while Positions grows.
                slot.Positions.push_back(std::make_unique<int32_t>(static_cast<int32_t>(i)));
                slot.Table->Insert(b, slot.Positions.back().get());
            }
            prevByte = b;
        }
        ++slot.LastIndex;
    }
}

const TFileSig* TFileSigDataBase::FindSignature(const uint8_t* Buffer, uint32_t BufSize, int32_t& Size) {
    Size = 0;
    if (!Buffer) return nullptr;
    // Slots run from the largest first offset down, so where signatures of two slots match, the
    // one that begins later in the file wins.
    for (TFileSigIndexSlot& slot : Index) {
        if (!slot.Table) break;
        // A slot whose offset lies outside the buffer offers no candidates.
        if (slot.Offset < 0 || static_cast<uint32_t>(slot.Offset) >= BufSize) continue;
        const auto* found = static_cast<const int32_t*>(slot.Table->Lookup(Buffer[slot.Offset]));
        if (!found) continue;
        for (int32_t i = *found; i <= slot.LastIndex; ++i) {
            const TFileSig& sig = Signatures[static_cast<size_t>(i)];
            if (!sig.Pattern1.Present()) continue;  // never matches
            // The run is sorted, so in the slot for offset 0 a larger first byte means that no
            // match can follow. In slots of larger offsets the byte is -1, and the run is walked
            // to its end.
            if (sig.GetByteAt(0) > Buffer[0]) break;
            if (!PatternMatches(sig.Pattern1, Buffer, BufSize)) continue;
            if (sig.Pattern2.Present() && !PatternMatches(sig.Pattern2, Buffer, BufSize)) continue;
            if (sig.Pattern3.Present() && !PatternMatches(sig.Pattern3, Buffer, BufSize)) continue;
            Size = SizeFromField(sig, Buffer, BufSize);
            // The pointer goes into Signatures and is good until the list is next changed or
            // sorted.
            return &sig;
        }
    }
    return nullptr;
}

}  // namespace rec
