/*
 * Judges whether raw bytes can be FAT directory data, and turns the names in directory entries
 * into UTF-8. Small checks on names, times, dates and cluster numbers are combined into a test of
 * one entry and a looser test of a 512-byte block, which the cluster test applies to a sector read
 * through the drive. The folder tests instead walk records with a cursor obtained from the drive,
 * and look at how the folder begins or what it holds. Nothing is remembered between calls.
 */
#include "engine/fat/fat_analyser.h"

#include <algorithm>
#include <string_view>

#include "engine/devices/device_services.h"
#include "engine/fat/fat_drive.h"
#include "foundation/text_encoding.h"
#include "foundation/utf_text.h"

namespace rec {

namespace {

// The dot is forbidden in a stored short name because the split into base and extension implies
// it. AllowDot admits it for the "." and ".." entries. Blanks pass, since they pad the name.
bool IsForbiddenNameChar(uint8_t B, bool AllowDot) {
    static constexpr std::string_view forbidden = "\"*+,./:;<=>?[\\]|";
    if (AllowDot && B == '.') return false;
    return forbidden.find(static_cast<char>(B)) != std::string_view::npos;
}

// Control bytes are refused except 5 in first place, which FAT stores for a name that really
// begins with 0xE5. Bytes from 128 up pass, so an entry whose first byte is the deleted mark 0xE5
// is not refused for it.
bool NameBytesValid(const TDirEntry& E, bool AllowDot) {
    for (size_t i = 0; i < 11; ++i) {
        const uint8_t b = E[i];
        if (b < 32) {
            if (!(i == 0 && b == 5)) return false;
        } else if (b < 128 && IsForbiddenNameChar(b, AllowDot)) {
            return false;
        }
    }
    return true;
}

// Zero counts as not set. Seconds are stored in steps of two, hence the limit of 29: 0xBF7D splits
// into 23, 59 and 29, which is 23:59:58.
bool TimeValid(uint16_t T) {
    if (!T) return true;
    return (T & 0x1F) <= 29 && ((T >> 5) & 0x3F) <= 59 && (T >> 11) <= 23;
}

// Zero counts as not set. The day needs no upper check because five bits end at 31, and it is not
// compared with the length of the month.
bool DateValid(uint16_t D) {
    if (!D) return true;
    const unsigned month = (D >> 5) & 0x0F;
    return (D & 0x1F) != 0 && month >= 1 && month <= 12;
}

bool StampsValid(const TDirEntryView& V) {
    return TimeValid(V.CreateTime()) && TimeValid(V.WriteTime()) && DateValid(V.WriteDate()) &&
           DateValid(V.CreateDate()) && DateValid(V.AccessDate());
}

// Cluster numbers start at 2, so a volume with 100 clusters ends at number 101, hence the + 1. The
// sum is made in 64 bits so that it cannot wrap. Zero passes, as empty files and a ".." that
// points to the root have it. A volume label owns no data and must have zero.
bool ClustersValid(const TDirEntryView& V, uint32_t MaxCluster) {
    if (V.Attr() & faVolumeLabel) return V.ClusterHigh() == 0 && V.ClusterLow() == 0;
    return uint64_t{V.FirstCluster()} <= uint64_t{MaxCluster} + 1;
}

// Removes blanks anywhere in the text, not just the padding: "AB CD   " becomes "ABCD".
std::string DropBlanks(std::string_view Bytes) {
    std::string s;
    for (char c : Bytes)
        if (c != ' ') s += c;
    return s;
}

}  // namespace

// Bytes 0x80 to 0x9F go through the Windows-1252 table because that page differs from Latin-1
// there. A leading 0xE5 comes out as U+00E5, the character ApplyDeletedChar searches for.
std::string ShortNameBytesToUtf8(std::string_view Bytes) {
    std::string out;
    out.reserve(Bytes.size());
    for (size_t i = 0; i < Bytes.size(); ++i) {
        const auto b = static_cast<uint8_t>(Bytes[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else if (b >= 0xA0) {
            AppendUtf8(out, b);  // the upper half of the code page is Latin-1
        } else {
            out += Windows1252ToUtf8(Bytes.substr(i, 1));
        }
    }
    return out;
}

std::string TFATAnalyser::ShortName(const TDirEntry& Entry) {
    const std::string_view raw(reinterpret_cast<const char*>(Entry.data()), 11);
    std::string base = DropBlanks(raw.substr(0, 8));
    std::string ext = DropBlanks(raw.substr(8, 3));
    // Windows NT and Linux store an all-lower-case base or extension upper-cased
    // and flag it in byte 12.
    const auto lower = [](std::string& Part) {
        for (char& c : Part)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    };
    // Lowering happens on the raw bytes before conversion and touches A to Z alone. An empty
    // extension adds no dot, so the entry "." keeps exactly that name, which IsSubdirectoryStart
    // relies on.
    if (Entry[12] & kLowerCaseBase) lower(base);
    if (Entry[12] & kLowerCaseExtension) lower(ext);
    return ShortNameBytesToUtf8(ext.empty() ? base : base + "." + ext);
}

std::string TFATAnalyser::LabelText(const TDirEntry& Entry) {
    return ShortNameBytesToUtf8(DropBlanks(std::string_view(reinterpret_cast<const char*>(Entry.data()), 11)));
}

// Replaces each U+00E5 in the name, wherever it stands, with the configured character. The search
// resumes behind each hit in the source text, so inserted text is never scanned again, even if it
// is the same character.
std::string TFATAnalyser::ApplyDeletedChar(const std::string& Name) {
    static constexpr std::string_view marker = "\xC3\xA5";  // U+00E5
    if (Name.find(marker) == std::string::npos) return Name;
    std::string by;
    AppendUtf8(by, DeviceOptions().DeletedChar);
    std::string out;
    for (size_t pos = 0;;) {
        const size_t hit = Name.find(marker, pos);
        if (hit == std::string::npos) {
            out.append(Name, pos);
            return out;
        }
        out.append(Name, pos, hit - pos);
        out += by;
        pos = hit + marker.size();
    }
}

// The limits split the values into ranges: for FAT16, 1 to 0xFFF0 is a link, 0xFFF1 to 0xFFF7 is
// bad and anything higher ends the chain. With an unknown type every nonzero value is a link.
uint8_t TFATAnalyser::ClassifyEntry(uint8_t FATType, uint32_t Value) {
    if (Value == 0) return ecFree;
    uint32_t linkMax, badMax;
    switch (FATType) {
        case ftFAT12: linkMax = 0xFF0, badMax = 0xFF7; break;
        case ftFAT16: linkMax = 0xFFF0, badMax = 0xFFF7; break;
        case ftFAT32: linkMax = 0x0FFFFFF0, badMax = 0x0FFFFFF7; break;
        default: return ecLink;
    }
    if (Value <= linkMax) return ecLink;
    if (Value <= badMax) return ecBad;
    return ecEnd;
}

// Long name parts and zero entries pass unchecked, since their bytes do not follow the short entry
// layout. For the rest, the two top attribute bits must be clear.
bool TFATAnalyser::IsValidEntry(const TDirEntry& Entry, uint32_t MaxCluster) {
    const TDirEntryView v{Entry};
    if (v.IsLongName() || v.IsZero()) return true;
    if (!NameBytesValid(Entry, false)) return false;
    if (!ClustersValid(v, MaxCluster)) return false;
    if (v.Attr() & 0xC0) return false;
    return StampsValid(v);
}

// Checks the first 16 entries, 512 bytes, even if the sector is larger. A leading zero byte is
// refused because an empty block gives no evidence of a folder.
bool TFATAnalyser::IsDirectorySector(std::span<const uint8_t> Buffer, uint64_t MaxFileSize, uint32_t MaxCluster) {
    if (Buffer.size() < 16 * kDirEntrySize) return false;
    if (Buffer[0] == 0) return false;
    bool inRun = false;
    for (size_t i = 0; i < 16; ++i) {
        TDirEntry e;
        std::copy_n(Buffer.begin() + static_cast<ptrdiff_t>(i * kDirEntrySize), kDirEntrySize, e.begin());
        const TDirEntryView v{e};
        if (v.IsLongName()) {
            // The part flagged 0x40 is stored first and opens a run. Later parts are accepted
            // while the run lasts, without checking their order.
            if (e[0] & 0x40) {
                inRun = true;
                continue;
            }
            if (inRun) continue;
            // A long name begun in the sector before: its later parts open
            // this one (a folder's second sector, or one of its later clusters).
            const uint8_t part = e[0] & 0x1F;
            // Twenty parts of 13 characters are enough for the longest name of 255. A part that
            // fails this test is judged below as an ordinary entry.
            if (i == 0 && part >= 1 && part <= 20 && e[12] == 0 && e[26] == 0 && e[27] == 0) {
                inRun = true;
                continue;
            }
        }
        inRun = false;
        if (v.IsZero()) continue;
        if (!NameBytesValid(e, true) || !ClustersValid(v, MaxCluster)) return false;
        if (v.Attr() > 63 || v.FileSize() > MaxFileSize) return false;
        if (!StampsValid(v)) return false;
    }
    return true;
}

bool TFATAnalyser::IsDirectoryCluster(TFATdrive& Drive, uint32_t Cluster, uint64_t Sector) {
    const uint32_t bps = Drive.BytesPerSector();
    // The sector must fit the fixed buffer that ReadDataSec fills.
    if (bps == 0 || bps > MaxFATSectorSize) return false;
    uint8_t buf[MaxFATSectorSize];
    uint32_t index = 0;
    if (!Drive.ReadDataSec(Cluster, Sector, buf, index)) return false;
    // No file can exceed the data area or the 32-bit size field, so the smaller of the two is the
    // limit.
    const uint64_t maxFileSize = std::min<uint64_t>(Drive.TotDataSec * bps, 0xFFFFFFFFu);
    return IsDirectorySector(std::span<const uint8_t>(buf, bps), maxFileSize, Drive.CountOfClusters);
}

// A subfolder begins with "." and "..", both marked as directories. The cluster outputs are
// written only on success, and a parent of zero means the root.
bool TFATAnalyser::IsSubdirectoryStart(TFATdrive& Drive, uint32_t Cluster, uint64_t Sector,
                                       uint32_t& ParentCluster, uint32_t* OwnCluster) {
    TDirCursor c = Drive.StartCursor(Cluster, Sector);
    TDirEntry first, second;
    if (!Drive.GetNextRecord(c, false, first) || !Drive.GetNextRecord(c, false, second)) return false;
    const TDirEntryView a{first}, b{second};
    if (!(a.Attr() & faDirectory) || ShortName(first) != ".") return false;
    if (!(b.Attr() & faDirectory) || ShortName(second) != "..") return false;
    ParentCluster = b.FirstCluster();
    if (OwnCluster) *OwnCluster = a.FirstCluster();
    return true;
}

// Skips the two leading entries, then accepts deleted ones until a zero byte or the end of the
// records. Any other entry, a long name part included, makes the folder count as not empty.
bool TFATAnalyser::IsEmptySubdirectory(TFATdrive& Drive, uint32_t Cluster, uint64_t Sector) {
    TDirCursor c = Drive.StartCursor(Cluster, Sector);
    TDirEntry e;
    for (int i = 0; i < 2; ++i)
        if (!Drive.GetNextRecord(c, false, e)) return true;
    while (Drive.GetNextRecord(c, false, e)) {
        if (e[0] == 0) return true;
        if (e[0] != kDeletedMark) return false;
    }
    return true;
}

bool TFATAnalyser::HasOneVolumeLabel(TFATdrive& Drive, uint32_t Cluster, uint64_t Sector) {
    TDirCursor c = Drive.StartCursor(Cluster, Sector);
    // A 512-byte sector holds 16 entries, so 4 sectors per cluster give 64 records, and the walk
    // stays within one cluster's worth.
    const uint32_t count = uint32_t{Drive.Boot.BPB_SecPerClus()} * 16;
    int labels = 0;
    TDirEntry e;
    for (uint32_t i = 0; i < count && Drive.GetNextRecord(c, false, e); ++i) {
        if (e[0] == 0) break;
        const TDirEntryView v{e};
        // The long name attribute includes the volume label bit, so the opening part of a long
        // name has to be skipped before labels are counted.
        if (v.Attr() == faLongName && (e[0] & 0x40)) continue;
        if ((v.Attr() & faVolumeLabel) && v.ClusterHigh() == 0 && v.ClusterLow() == 0)
            if (++labels > 1) return false;
    }
    return labels == 1;
}

}  // namespace rec
