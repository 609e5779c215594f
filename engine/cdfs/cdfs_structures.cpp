/*
 * Decodes raw bytes from a disc: table of contents answers into track lists, and ISO 9660 records
 * into fields, names and DOS dates. Everything works on the spans passed in and keeps no state.
 * The two TOC parsers stay within the bytes that the answer both claims and holds, and the
 * TrackEnd methods then work out last sectors from their results. Directory records must pass
 * IsValidDirectoryRecord before DecodeDirRecord, because the byte readers check no bounds.
 */
#include "engine/cdfs/cdfs_structures.h"

#include <algorithm>

#include "foundation/path_helpers.h"
#include "foundation/utf_text.h"

namespace rec {

namespace {

uint16_t Be16(std::span<const uint8_t> B, size_t At) { return static_cast<uint16_t>(B[At] << 8 | B[At + 1]); }
uint32_t Be32(std::span<const uint8_t> B, size_t At) {
    // Each byte is widened first; as a plain int, one of 0x80 or more shifted by 24 would run into
    // the sign bit.
    return uint32_t{B[At]} << 24 | uint32_t{B[At + 1]} << 16 | uint32_t{B[At + 2]} << 8 | B[At + 3];
}
uint16_t Le16(std::span<const uint8_t> B, size_t At) { return static_cast<uint16_t>(B[At] | B[At + 1] << 8); }
uint32_t Le32(std::span<const uint8_t> B, size_t At) {
    return uint32_t{B[At]} | uint32_t{B[At + 1]} << 8 | uint32_t{B[At + 2]} << 16 | uint32_t{B[At + 3]} << 24;
}

// The bytes of a TOC answer that its data length covers, held to the buffer.
size_t AnswerBytes(std::span<const uint8_t> Answer) {
    if (Answer.size() < 4) return 0;
    // The length field does not count its own two bytes. A value of 18 means 20 bytes: the 4-byte
    // header and two 8-byte descriptors.
    return std::min<size_t>(size_t{Be16(Answer, 0)} + 2, Answer.size());
}

// The smallest candidate above Start, minus 1; the device's end without one.
int64_t EndBefore(uint32_t Start, std::initializer_list<int64_t> Candidates, uint64_t TotalSec) {
    int64_t next = -1;
    // Unknown candidates are passed as -1 and drop out here, as do those at or before Start. Start
    // 1000 with -1 and 5000 gives 4999.
    for (int64_t c : Candidates)
        if (c > Start && (next < 0 || c < next)) next = c;
    if (next >= 0) return next - 1;
    // The cap of 2^40 keeps a huge sector count from turning negative as int64_t.
    return static_cast<int64_t>(std::min<uint64_t>(TotalSec, uint64_t{1} << 40)) - 1;
}

}  // namespace

// A second has 75 frames, and sector 0 lies at 00:02:00, hence the 150. 01:00:00 gives 4500 - 150
// = 4350; times before 00:02:00 give 0.
uint32_t MsfToLba(uint8_t M, uint8_t S, uint8_t F) {
    const int64_t lba = (int64_t{M} * 60 + S) * 75 + F - 150;
    return lba < 0 ? 0 : static_cast<uint32_t>(lba);
}

TPlainToc ParsePlainToc(std::span<const uint8_t> Answer) {
    TPlainToc toc;
    if (Answer.size() < 4 || Be16(Answer, 0) == 0) return toc;
    toc.Found = true;
    toc.FirstTrack = Answer[2];
    toc.LastTrack = Answer[3];
    const size_t end = AnswerBytes(Answer);
    // A descriptor cut off by the end of the answer is ignored.
    for (size_t at = 4; at + 8 <= end; at += 8) {
        const TTocTrack t{Answer[at + 2], Answer[at + 1], Be32(Answer, at + 4)};
        // The lead-out comes as a descriptor of its own. It stays out of Tracks and serves as the
        // end of the last track.
        if (t.Number == TocLeadOut) {
            toc.HasLeadOut = true;
            toc.LeadOut = t.Start;
        } else if (t.Number >= 1 && t.Number <= 99) {
            toc.Tracks.push_back(t);
        }
    }
    const uint32_t claimed = toc.LastTrack >= toc.FirstTrack ? uint32_t{toc.LastTrack} - toc.FirstTrack + 1 : 0;
    // Neither the header nor the list is believed alone: tracks 1 to 3 claimed with two found give
    // 2. A last track below the first gives 0 and empties the list.
    toc.TrackCount = std::min<uint32_t>(claimed, static_cast<uint32_t>(toc.Tracks.size()));
    toc.Tracks.resize(toc.TrackCount);
    return toc;
}

// Returns the last sector, inclusive. If the next track does not start later, the result is start
// - 1, a length of 0. An Index out of range throws.
int64_t TPlainToc::TrackEnd(size_t Index, uint64_t TotalSec) const {
    const uint32_t start = Tracks.at(Index).Start;
    const int64_t next = Index + 1 < Tracks.size() ? int64_t{Tracks[Index + 1].Start} : -1;
    const int64_t leadOut = HasLeadOut ? int64_t{LeadOut} : -1;
    // The next track ends this one even when the lead-out lies further on.
    if (next >= 0) return next > start ? next - 1 : int64_t{start} - 1;
    return EndBefore(start, {leadOut}, TotalSec);
}

TFullToc ParseFullToc(std::span<const uint8_t> Answer) {
    TFullToc toc;
    // -1 marks a session without a known lead-out, which EndBefore then skips.
    toc.SessionLeadOut.fill(-1);
    if (Answer.size() < 4 || Be16(Answer, 0) == 0) return toc;
    toc.Found = true;
    toc.FirstSession = Answer[2];
    toc.LastSession = Answer[3];
    toc.SessionCount = toc.LastSession >= toc.FirstSession
                           ? std::min<uint32_t>(uint32_t{toc.LastSession} - toc.FirstSession + 1, 99)
                           : 0;
    const size_t end = AnswerBytes(Answer);
    for (size_t at = 4; at + 11 <= end; at += 11) {
        ++toc.DescriptorCount;
        const uint8_t session = Answer[at], point = Answer[at + 3];
        const uint32_t start = MsfToLba(Answer[at + 8], Answer[at + 9], Answer[at + 10]);
        if (point >= 1 && point <= 99)
            toc.Tracks.push_back({session, Answer[at + 1], point, start});
        else if (point == FullTocLeadOut)
            toc.SessionLeadOut[session] = start;
    }
    return toc;
}

int64_t TFullToc::TrackEnd(size_t Index, uint64_t TotalSec) const {
    const TFullTocTrack& t = Tracks.at(Index);
    int64_t next = -1;
    // The next track is searched by number within the same session. The last track of a session so
    // ends at that session's lead-out: start 10000 and lead-out 15000 give 14999, even if the next
    // session starts at 26400.
    for (const TFullTocTrack& o : Tracks)
        if (o.Session == t.Session && o.Point == t.Point + 1) next = o.Start;
    return EndBefore(t.Start, {next, SessionLeadOut[t.Session]}, TotalSec);
}

// ---- ISO 9660

bool IsJolietDescriptor(std::span<const uint8_t> D) {
    // Type 2 alone is not enough; the escape sequence at byte 88 must be "%/@", "%/C" or "%/E",
    // which stand for the three UCS-2 levels of Joliet.
    if (D.size() < 91 || D[0] != 2 || !HasIsoSignature(D)) return false;
    return D[88] == 0x25 && D[89] == 0x2F && (D[90] == 0x40 || D[90] == 0x43 || D[90] == 0x45);
}

std::string VolumeDescriptorName(uint8_t Type) {
    switch (Type) {
        case 0: return "ISO9660-Boot";
        case 1: return "ISO9660-Primary";
        case 2: return "ISO9660-Supplementary";
        case 3: return "ISO9660-Volume Partition";
        default: return "ISO9660-Descriptor " + std::to_string(Type);
    }
}

bool IsValidDirectoryRecord(std::span<const uint8_t> Rec) {
    // Makes sure that the fixed fields up to the name length at byte 32 can be read.
    if (Rec.size() < DirRecordFixedSize + 1) return false;
    const size_t length = Rec[0], nameLength = Rec[32];
    if (length == 0 || length > Rec.size() || nameLength == 0 || length < DirRecordFixedSize + nameLength)
        return false;
    // ISO 9660 stores these numbers twice, little-endian and then big-endian. Copies that differ
    // show that the bytes are no directory record.
    if (Le32(Rec, 2) != Be32(Rec, 6) || Le32(Rec, 10) != Be32(Rec, 14) || Le16(Rec, 28) != Be16(Rec, 30))
        return false;
    const uint8_t month = Rec[19], day = Rec[20], hour = Rec[21], minute = Rec[22], second = Rec[23];
    // The zone is signed and counts quarter hours, so -48 to 52 is 12 hours behind to 13 hours
    // ahead of GMT.
    const int zone = static_cast<int8_t>(Rec[24]);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second < 60 &&
           zone >= -48 && zone <= 52;
}

TIsoDirRecord DecodeDirRecord(std::span<const uint8_t> Rec) {
    TIsoDirRecord r;
    r.Length = Rec[0];
    r.Extent = Le32(Rec, 2);
    r.DataLength = Le32(Rec, 10);
    r.Year = Rec[18];
    r.Month = Rec[19];
    r.Day = Rec[20];
    r.Hour = Rec[21];
    r.Minute = Rec[22];
    r.Second = Rec[23];
    r.Zone = static_cast<int8_t>(Rec[24]);
    r.FileFlags = Rec[25];
    // Name is a view into the buffer of Rec, not a copy, so it is valid only as long as that
    // buffer.
    r.Name = Rec.subspan(DirRecordFixedSize, std::min<size_t>(Rec[32], Rec.size() - DirRecordFixedSize));
    return r;
}

uint16_t TIsoDirRecord::DosDate() const {
    // The record counts years from 1900, DOS from 1980: 2004 is stored as 104 and becomes 24.
    return static_cast<uint16_t>(((Year - 80) & 0x7F) << 9 | (Month & 0x0F) << 5 | (Day & 0x1F));
}

uint16_t TIsoDirRecord::DosTime() const {
    // DOS time has steps of two seconds, so 13:45:31 is kept as 13:45:30.
    return static_cast<uint16_t>((Hour & 0x1F) << 11 | (Minute & 0x3F) << 5 | ((Second / 2) & 0x1F));
}

// In big-endian UCS-2 the first byte of a Latin character is 0: 00 41 passes, 41 42 does not. A
// name without any such character is not recognized.
bool LooksLikeUcs2(std::span<const uint8_t> Name) {
    if (Name.size() < 2 || Name.size() % 2 != 0) return false;
    for (size_t i = 0; i < Name.size(); i += 2)
        if (Name[i] == 0) return true;
    return false;
}

std::string DirRecordName(std::span<const uint8_t> Name, bool Joliet) {
    std::string name;
    if (Joliet) {
        std::u16string units;
        // An odd byte at the end is dropped.
        for (size_t i = 0; i + 1 < Name.size(); i += 2) units.push_back(static_cast<char16_t>(Name[i] << 8 | Name[i + 1]));
        name = Utf16ToUtf8(units);
    } else {
        for (uint8_t b : Name) AppendUtf8(name, b);  // 8-bit characters as Latin-1
    }
    ReplaceInvalidFileNameChars(name);
    const size_t semicolon = name.find(';');
    // Cuts the version number, so "README.TXT;1" becomes "README.TXT". A semicolon at the very end
    // stays. A name such as ";1" becomes empty, which CreateCDFSItem rejects.
    if (semicolon != std::string::npos && semicolon + 1 < name.size()) name.resize(semicolon);
    return name;
}

}  // namespace rec
