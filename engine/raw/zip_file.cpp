/*
 * Finds the end of a ZIP archive in a stream that may run on past it, and tells Office documents
 * from other archives. ReadCentralDirectory walks the stream in overlapping chunks, collects the
 * central directory entries and stops at the first end record, which fixes the archive's size.
 * IsOfficeXml runs that walk and then judges by the names of the entries. The size is handed back
 * even when the archive is no Office document.
 */
#include "engine/raw/zip_file.h"

#include <algorithm>

#include "engine/devices/device_services.h"
#include "engine/dialogs/main_form_services.h"

namespace rec {

namespace {

uint16_t Le16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
uint32_t Le32(const uint8_t* P) {
    return uint32_t{P[0]} | (uint32_t{P[1]} << 8) | (uint32_t{P[2]} << 16) | (uint32_t{P[3]} << 24);
}

}  // namespace

// Succeeds only if the stream starts with a local file header and an end record is reached. After
// a failure ArchiveSize is 0, but Items may hold the entries met so far.
bool TZipFile::ReadCentralDirectory(TStream& Stream) {
    Items.clear();
    Comment.clear();
    ArchiveSize = 0;
    Stream.SetPosition(0);
    uint8_t sig[4];
    if (Stream.Read(sig, 4) != 4 || Le32(sig) != ZipLocalHeaderSig) return false;
    const int64_t streamSize = Stream.Size();
    if (streamSize <= 0) return false;
    const uint32_t chunkSize = static_cast<uint32_t>(std::min<int64_t>(ZipChunkSize, streamSize));
    std::vector<uint8_t> own;
    uint8_t* chunk = Buffer;
    // The caller's buffer is used only when it holds a full chunk; otherwise a local one takes its
    // place.
    if (!chunk || BufferSize < chunkSize) {
        own.resize(chunkSize);
        chunk = own.data();
    }
    // Every chunk starts behind the one before: the walk cannot stand still.
    int64_t lastBase = -1;
    for (;;) {
        const int64_t base = Stream.Position();
        if (base <= lastBase) break;
        lastBase = base;
        const int64_t left = streamSize - base;
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(left, chunkSize));
        if (n < 4) break;
        if (Stream.Read(chunk, n) != n) break;
        ProcessMainFormMessages();
        const bool last = base + n >= streamSize;
        if (!last) {
            // Stepping back by the overlap would not get past the start of so small a chunk.
            if (n <= ZipCentralHeaderSize) break;
            // The next chunk overlaps this one by a header's fixed part.
            Stream.Seek(-static_cast<int64_t>(ZipCentralHeaderSize), TSeekOrigin::soCurrent);
            if (int64_t{MaxSize} < Stream.Position()) break;
        } else if (int64_t{MaxSize} < base) {
            break;
        }
        // Records starting in the overlap are examined with the next chunk,
        // unless this chunk reaches the stream's end.
        const uint32_t scanEnd = last ? n - 3 : n - ZipCentralHeaderSize;
        uint32_t i = 0;
        bool nextChunk = false;
        while (i < scanEnd && !nextChunk) {
            const uint32_t s = Le32(chunk + i);
            if (s == ZipCentralHeaderSig && n - i >= ZipCentralHeaderSize) {
                // The fixed part is followed by name, extra field and comment, whose lengths stand
                // at offsets 28, 30 and 32.
                const uint32_t total = ZipCentralHeaderSize + Le16(chunk + i + 28) + Le16(chunk + i + 30) +
                                       Le16(chunk + i + 32);
                if (uint64_t{i} + total > n) {
                    // Not whole in this chunk: the next chunk starts with it,
                    // unless it already starts this one (then it never fits).
                    if (i == 0 || last) return false;
                    // As i is above 0 here, the new base lies beyond the old one and the walk goes
                    // on.
                    Stream.SetPosition(base + i);
                    nextChunk = true;
                    break;
                }
                TZipFileItem item;
                std::copy_n(chunk + i, ZipCentralHeaderSize, item.Header.begin());
                const uint8_t* p = chunk + i + ZipCentralHeaderSize;
                item.FileName.assign(reinterpret_cast<const char*>(p), Le16(chunk + i + 28));
                p += item.FileName.size();
                item.ExtraField.assign(reinterpret_cast<const char*>(p), Le16(chunk + i + 30));
                p += item.ExtraField.size();
                item.FileComment.assign(reinterpret_cast<const char*>(p), Le16(chunk + i + 32));
                Items.push_back(std::move(item));
                i += total;
            } else if (s == ZipEndRecordSig && n - i >= ZipEndRecordSize) {
                std::copy_n(chunk + i, ZipEndRecordSize, EndRecord.begin());
                const uint16_t stored = Le16(chunk + i + 20);
                const int64_t after = base + i + ZipEndRecordSize;
                // The comment as far as the stream holds it.
                const uint32_t have = static_cast<uint32_t>(std::min<int64_t>(stored, streamSize - after));
                Comment.assign(have, '\0');
                Stream.SetPosition(after);
                const int64_t got = have > 0 ? Stream.Read(Comment.data(), have) : 0;
                Comment.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
                const int64_t end = after + static_cast<int64_t>(Comment.size());
                // ArchiveSize has 32 bits; a larger end is refused rather than cut.
                if (end > int64_t{UINT32_MAX}) return false;
                ArchiveSize = static_cast<uint32_t>(end);
                return true;
            } else {
                // Local headers and file data are passed over byte by byte.
                ++i;
            }
        }
        if (last && !nextChunk) break;
    }
    return false;
}

// DocType may already be set when the result is false; it counts only together with true.
bool IsOfficeXml(std::vector<uint8_t>* WorkBuffer, TStream& Stream, std::string& DocType, uint32_t& ArchiveSize,
                 bool* DirectoryInPlace) {
    ArchiveSize = 0;
    if (DirectoryInPlace) *DirectoryInPlace = false;
    TZipFile zip;
    if (WorkBuffer && !WorkBuffer->empty())
        zip.SetBuffer(WorkBuffer->data(), static_cast<uint32_t>(std::min<size_t>(WorkBuffer->size(), UINT32_MAX)));
    const TOptions& opt = DeviceOptions();
    if (opt.limitLostMaxSize) zip.MaxSize = opt.LostMaxSize > 0 ? static_cast<uint32_t>(opt.LostMaxSize) : 0;
    if (!zip.ReadCentralDirectory(Stream)) return false;
    ArchiveSize = zip.ArchiveSize;
    if (DirectoryInPlace) {
        const uint64_t dirSize = Le32(zip.EndRecord.data() + 12);
        const uint64_t dirOffset = Le32(zip.EndRecord.data() + 16);
        // In an archive of 1,000 bytes without a comment the end record starts at 978, so a
        // directory of 78 bytes must start at offset 900. The subtraction can wrap, which is why
        // the size is tested first below.
        const uint64_t endRecord = uint64_t{zip.ArchiveSize} - ZipEndRecordSize - zip.Comment.size();
        *DirectoryInPlace = zip.ArchiveSize >= ZipEndRecordSize + zip.Comment.size() && dirOffset + dirSize == endRecord;
    }
    // At least nine entries are required.
    if (zip.Items.size() <= 8) return false;
    bool types = false, props = false, part = false;
    for (const TZipFileItem& it : zip.Items) {
        const std::string& n = it.FileName;
        if (n.starts_with("[Content_Types].xml")) {
            types = true;
        } else if (n.starts_with("docProps")) {
            props = true;
        } else if (n.starts_with("word")) {
            part = true;
            DocType = "DOCX";
        } else if (n.starts_with("xl")) {
            part = true;
            DocType = "XLSX";
        } else if (n.starts_with("ppt")) {
            part = true;
            DocType = "PPTX";
        }
        // Once all three kinds are met, later names cannot change the type.
        if (types && props && part) break;
    }
    return types && props && part;
}

}  // namespace rec
