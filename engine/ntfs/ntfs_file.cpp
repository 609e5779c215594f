// NTFS files: reading their data, the stream for the viewer, saving (also in
// the stored form of compressed files and as a raw export of encrypted files).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "engine/devices/device.h"
#include "engine/devices/device_services.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/model/tree_view.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_items.h"
#include "engine/ntfs/ntfs_save.h"
#include "engine/model/save_target.h"
#include "foundation/debug_box.h"
#include "foundation/dos_date.h"
#include "foundation/format.h"
#include "foundation/helpers.h"
#include "foundation/message_box.h"
#include "foundation/options.h"
#include "foundation/translation.h"

namespace rec {

namespace {

// Stores the low Width bytes of V at offset At, lowest byte first: V = 0x100 with Width 4 becomes
// 00 01 00 00. Nothing here checks the range, so the caller sizes B to hold At + Width bytes.
void PutLe(std::vector<uint8_t>& B, size_t At, uint64_t V, int Width) {
    for (int i = 0; i < Width; ++i) B[At + i] = static_cast<uint8_t>(V >> (8 * i));
}
// Writes each character as a two-byte unit and stops before the terminator, so "ROBS" at offset 4
// fills bytes 4 to 11. The cast to uint8_t keeps a character above 0x7F from being sign-extended
// where char is signed.
void PutWide(std::vector<uint8_t>& B, size_t At, const char* Ascii) {
    for (size_t i = 0; Ascii[i]; ++i) PutLe(B, At + 2 * i, static_cast<uint8_t>(Ascii[i]), 2);
}

void ShowSaveError(const std::string& Text) { ShowSaveMessage(Text, MB_OK | MB_ICONWARNING); }

// The arguments go in the order device, MFT reference, size, so each English text passed in needs
// its %s, %d, %d in that order. A file without a drive or device gets an empty device name.
std::string SourceMessage(const char* English, const TNTFSFile& F) {
    const std::string dev = F.Drive && F.Drive->Device ? F.Drive->Device->Name : std::string();
    return FormatUntrusted(TranslateText(English), English, dev, F.MFTfileRef, F.Size);
}

std::string WriteMessage(const std::string& Path) {
    const char* en = "Could not write to destination file: %s!";
    return FormatUntrusted(TranslateText(en), en, Path);
}

// The clusters the run list of a non-resident extent maps (sparse runs
// included), counted no further than Cap.
uint64_t MappedClusters(const TNtfsAttr& A, uint64_t Cap) {
    // Stops at the first run that reaches Cap, so a long run list is not walked further than the
    // answer needs.
    uint64_t n = 0;
    TRunCursor c;
    while (n < Cap && NextRun(A, c)) n += c.Length;
    // The last run can overshoot: with Cap 100 and two runs of 60, n reaches 120 and 100 is
    // returned.
    return std::min(n, Cap);
}

// The whole data of an $EFS stream, sized by what the volume really holds for
// it: a resident value lies in its record; a non-resident one is bounded by the
// clusters its runs map, its allocated size and the volume. False when it
// claims more or does not read.
bool ReadEfsMetadata(TNTFSdrive& D, TBytes Record, const TNtfsAttr& Efs, std::vector<uint8_t>& Out) {
    Out.clear();
    const uint64_t size = AttrDataSize(Efs);
    if (!Efs.NonResident()) {
        if (!Efs.ValueInsideRecord()) return false;
        Out.assign(Efs.Value().begin(), Efs.Value().end());
        return true;
    }
    // Both divisions below need a cluster size other than zero.
    const uint64_t bpc = D.BytesPerCluster;
    if (bpc == 0) return false;
    const uint64_t volumeClusters = std::min(D.CountOfClusters, MaxWholeAttributeBytes / bpc);
    // Rounds up to whole clusters: 5000 bytes at 4096 per cluster give 2.
    const uint64_t clusters = (size + bpc - 1) / bpc;
    // All three limits are tested before the buffer is sized, so a false size in the record cannot
    // ask for a huge allocation.
    if (size > AttrAllocatedSize(Efs) || clusters > volumeClusters || clusters > MappedClusters(Efs, volumeClusters))
        return false;
    // The read covers whole clusters, and the tail is cut off afterwards. For a size of 5000, 8192
    // bytes are read and 5000 kept.
    Out.assign(clusters * bpc, 0);
    if (!D.ReadAttribute(Record, Efs, 0, Out.size(), Out.data())) return false;
    Out.resize(size);
    return true;
}

}  // namespace

// ---- The export layout

std::vector<uint8_t> EfsFileHeader() {
    std::vector<uint8_t> b(20, 0);
    PutLe(b, 0, 0x00000100, 4);
    PutWide(b, 4, "ROBS");
    return b;
}

// The first field repeats the header's own length of 30, so it has to change along with the vector
// size. The 2 at offset 24 matches the two bytes that follow at 28 and 29.
std::vector<uint8_t> EfsMetadataStreamHeader() {
    std::vector<uint8_t> b(30, 0);
    PutLe(b, 0, 30, 4);
    PutWide(b, 4, "NTFS");
    PutLe(b, 24, 2, 4);
    b[28] = 0x10;
    b[29] = 0x19;
    return b;
}

// The length field counts the 16 header bytes as well: 600 bytes of metadata give 616. The
// metadata itself must be written directly after this block.
std::vector<uint8_t> EfsMetadataBlockHeader(uint32_t MetadataSize) {
    std::vector<uint8_t> b(16, 0);
    PutLe(b, 0, uint64_t(MetadataSize) + 16, 4);
    PutWide(b, 4, "GURE");
    return b;
}

// The numbers depend on the name: "::$DATA" has 7 characters of 2 bytes, which makes the 14 at
// offset 24, and 28 + 14 makes the total of 42. Changing the name means changing all of them.
std::vector<uint8_t> EfsDataStreamHeader() {
    std::vector<uint8_t> b(42, 0);
    PutLe(b, 0, 42, 4);
    PutWide(b, 4, "NTFS");
    PutLe(b, 24, 14, 4);
    PutWide(b, 28, "::$DATA");
    return b;
}

// ChunkLength is what is stored after the header, while BytesWithinSize is the part that belongs
// to the file's Size. They differ only where a block runs past Size: an 8192-byte block of a
// 5000-byte file passes 8192 and 5000. The field at offset 0 includes the header's own length.
std::vector<uint8_t> EfsDataBlockHeader(uint32_t ChunkNumber, uint32_t ChunkLength, uint32_t BytesWithinSize) {
    std::vector<uint8_t> b(EfsDataBlockHeaderSize, 0);
    PutLe(b, 0, uint64_t(ChunkLength) + EfsDataBlockHeaderSize, 4);
    PutWide(b, 4, "GURE");
    PutLe(b, 18, ChunkNumber, 4);
    PutLe(b, 24, 454, 4);
    PutLe(b, 28, BytesWithinSize, 4);
    PutLe(b, 32, BytesWithinSize, 4);
    PutLe(b, 36, 0x10100000, 4);
    PutLe(b, 40, 0x00010109, 4);
    PutLe(b, 44, ChunkLength, 4);
    return b;
}

uint64_t EfsWriteRaw(const std::string&, const std::string&) { return 0; }

// ---- Reading

TNTFSdrive* TNTFSFile::NtfsDrive() const { return dynamic_cast<TNTFSdrive*>(Drive); }

// A file with a RawClus is located by its clusters and has no record to read, so it fails here.
// Otherwise a known record sector takes precedence over the MFT reference. Buffer must hold a
// whole record, as NewRecordBuffer supplies.
bool ReadRecordOfFile(TNTFSFile& File, uint8_t* Buffer) {
    TNTFSdrive* d = File.NtfsDrive();
    if (!d || File.RawClus != 0) return false;
    return File.MFTsec != 0 ? d->ReadRecordAt(File.MFTsec, Buffer) : d->ReadFileRecord(File.MFTfileRef, Buffer, 0);
}

bool InitReadContext(TNTFSFile& File, NTFSReadContext& Context) {
    // The values are matched by position to the fields of NTFSReadContext, so their order must
    // follow that declaration. Reading starts at 0 and is bounded by the file's Size.
    Context = {File.MFTfileRef, File.MFTsec, File.RawClus, 0, File.Size};
    return true;
}

// Positions run from 0 to Size - 1. A seek to Size or beyond is refused and leaves the old
// position in place.
bool SeekContext(NTFSReadContext& Context, uint64_t Position) {
    if (Position >= Context.Size) return false;
    Context.Position = Position;
    return true;
}

// Reads the record anew on each call, because the context carries a position but no run list. A
// short read returns false, yet BytesRead and the position still count what arrived, so callers
// can keep the partial data.
bool ReadFromRecord(TNTFSFile& File, NTFSReadContext& Context, uint64_t Count, bool Decompress, uint64_t& BytesRead,
                    uint64_t BufferSize, uint8_t* Buffer) {
    BytesRead = 0;
    // Standing exactly at the end is a successful read of nothing; standing past it is an error.
    if (Context.Position >= Context.Size) return Context.Position == Context.Size;
    const uint64_t n = std::min(Count, Context.Size - Context.Position);
    TNTFSdrive* d = File.NtfsDrive();
    if (!d) return false;
    TRecordBuffer rec = d->NewRecordBuffer();
    if (!ReadRecordOfFile(File, rec.data()) || !IsFileRecord(rec)) return false;
    TRecordBuffer ext = d->NewRecordBuffer();
    const TNtfsAttr data = d->FindAttribute(rec, AttrData, 0, 0, ext, 0, u"");
    if (!data) return false;
    // SaveToEncrypted raises Context.Size to the allocated size to get the stored bytes behind the
    // end of the file. This comparison passes that on to the attribute read, which would otherwise
    // not be told to go by the allocation.
    const bool useAllocated = data.NonResident() && data.AllocatedSize() == Context.Size;
    const uint64_t got = d->BlockReadAttribute(rec, data, Decompress, useAllocated, n, Context.Position, BufferSize, Buffer);
    Context.Position += got;
    BytesRead = got;
    return got >= n;
}

// Treats the file as one contiguous stretch starting at RawClus, with no record or run list
// consulted. Whatever was copied before a failing cluster stays counted in BytesRead and in the
// position.
bool ReadFromClusters(TNTFSFile& File, NTFSReadContext& Context, uint64_t Count, uint64_t& BytesRead,
                      uint64_t BufferSize, uint8_t* Buffer) {
    BytesRead = 0;
    if (Context.Position >= Context.Size) return Context.Position == Context.Size;
    TNTFSdrive* d = File.NtfsDrive();
    if (!d || d->BytesPerCluster == 0) return false;
    uint64_t n = std::min({Count, Context.Size - Context.Position, BufferSize});
    const uint64_t bpc = d->BytesPerCluster;
    // Only the first cluster can start in the middle. Position 5000 with 4096-byte clusters gives
    // index 1 and offset 904, so a read of 8000 bytes is copied as 3192, 4096 and 712.
    uint64_t index = Context.Position / bpc, offset = Context.Position % bpc;
    std::vector<uint8_t> cluster(bpc);
    bool ok = true;
    while (n > 0) {
        // The comparison comes first so that RawClus + index cannot wrap around to a low cluster
        // number.
        ok = Context.RawClus <= UINT64_MAX - index && d->ReadLCN(1, cluster.data(), 0, bpc, Context.RawClus + index);
        if (!ok) break;
        const uint64_t part = std::min(n, bpc - offset);
        std::memcpy(Buffer, cluster.data() + offset, part);
        Buffer += part;
        BytesRead += part;
        Context.Position += part;
        n -= part;
        offset = 0;
        ++index;
    }
    return ok;
}

// ---- Stream

TNTFSStream::TNTFSStream(TNTFSFile& File) : FFile(File) { InitReadContext(File, FContext); }

int64_t TNTFSStream::Read(void* Buffer, int64_t Count) {
    // Must precede the calls below, where a negative Count would turn into a huge unsigned one.
    if (Count <= 0) return 0;
    uint64_t got = 0;
    const bool ok = FFile.RawClus != 0
                        ? ReadFromClusters(FFile, FContext, Count, got, Count, static_cast<uint8_t*>(Buffer))
                        : ReadFromRecord(FFile, FContext, Count, true, got, Count, static_cast<uint8_t*>(Buffer));
    // A read that fails part way still delivers its bytes. One that fails with nothing returns 0,
    // which the caller cannot tell from the end of the file.
    return ok || got > 0 ? static_cast<int64_t>(got) : 0;
}

// Returns the position in force afterwards, so a refused target shows up as an unchanged position
// rather than as an error. With Size 1000, -10 from the end moves to 990, while an absolute 1000
// does not move at all.
int64_t TNTFSStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    int64_t base = 0;
    if (Origin == TSeekOrigin::soCurrent) base = static_cast<int64_t>(FContext.Position);
    else if (Origin == TSeekOrigin::soEnd) base = static_cast<int64_t>(FContext.Size);
    // Answers the usual question for the size without moving: SeekContext would refuse this
    // target, and the old position would be returned instead.
    if (Origin == TSeekOrigin::soEnd && Offset == 0) return static_cast<int64_t>(FContext.Size);
    const int64_t target = base + Offset;
    if (target >= 0) SeekContext(FContext, static_cast<uint64_t>(target));
    return static_cast<int64_t>(FContext.Position);
}

// Each stream sets up its own read context, so several streams on one file start at 0 and move
// independently.
std::unique_ptr<TStream> TNTFSFile::CreateStream(bool) { return std::make_unique<TNTFSStream>(*this); }

// ---- Item

void TNTFSFile::AssignTo(TCustomItem& Target) {
    TCustomFile::AssignTo(Target);
    // The fields below exist only in NTFS files; another kind of target keeps just what the base
    // class copied. MFTfileRef, MFTsec and RawClus belong together, since they decide how the copy
    // finds its data.
    if (auto* f = dynamic_cast<TNTFSFile*>(&Target)) {
        f->Attributes = Attributes;
        f->MFTfileRef = MFTfileRef;
        f->MFTsec = MFTsec;
        f->RawClus = RawClus;
        f->WriteDate = WriteDate;
        f->WriteTime = WriteTime;
        f->Size = Size;
    }
}

void TNTFSFile::UpdateTreeItem(TTreeNode& Row) {
    // An exception while filling one row is logged and ends here, so it does not reach the code
    // updating the tree.
    try {
        const std::string size = Format("%d", Size);
        FillNtfsRow(*this, Row, MFTfileRef, &size);
    } catch (const std::exception& e) {
        DebugLogF(1, "TNTFSFile.UpdateTreeItem: EXCEPTION occured %s at address: %p", e.what(), nullptr);
    }
}

std::string TNTFSFile::GetFileListLine() {
    std::string typeName;
    GetFileTypeName(GetName(), 128, typeName);
    // The widths with matching precision cut long texts, which keeps the columns aligned. Sizes
    // are rounded up: 1 byte shows as 1 KB and 1025 bytes as 2 KB.
    return Format("%-20.20s  %10u KB  %-16.16s  %15u  %-10.10s  %-20.20s  %-16.16s  %-16.16s", GetName(),
                  (Size + 1023) / 1024, DateText(WriteTime, WriteDate), MFTfileRef,
                  IsDeleted() ? ConditionText(Condition) : std::string(), typeName, DateText(AccessTime, AccessDate),
                  DateText(CreateTime, CreateDate));
}

// ---- Saving

bool TNTFSFile::SaveTo(const std::string& TargetFolder) {
    const std::string folder = IncludeTrailingBackslashW(TargetFolder);
    DebugLogF(1, "TNTFSfile.SaveTo: Saving NTFS file %s (MFT: %d, MFTsec: %d, RawClus: %d, size: %d) to %s...", GetName(),
              MFTfileRef, MFTsec, RawClus, Size, folder);
    // This object lives until SaveTo returns, so it covers the encrypted export called below too.
    TCacheSwitch cache(Drive ? Drive->Device : nullptr, true);
    try {
        if (Attributes & 0x800) DebugLog("TNTFSfile.SaveTo: Saving compressed file", 1);
        // Tested before the compression handling, so a file with both flags is exported raw and
        // never reaches the decompressor.
        if (Attributes & 0x4000) {
            DebugLog("TNTFSfile.SaveTo: Saving encrypted file", 1);
            return SaveToEncrypted(TargetFolder);
        }
        NTFSReadContext ctx;
        if (!InitReadContext(*this, ctx)) {
            ShowSaveError(SourceMessage("Could not open source file! (device: %s, MFT file ref: %d, size: %d)", *this));
            return false;
        }
        std::string suffix;
        bool decompress = (Attributes & 0x800) != 0;
        // Without a decompressor the stored form is saved, and the suffix keeps it from passing
        // for the readable file.
        if (decompress && !DecompressionAvailable()) {
            suffix = ".$compressed";
            decompress = false;
        }
        const std::string target = SaveTargetPath(folder, GetName() + suffix);
        SetSaveProgressTexts(target);
        const TOptions& opt = DeviceOptions();
        const bool readOnly = opt.RecoverOriginalAttributes && (Attributes & FILE_ATTRIBUTE_READONLY);
        TSaveTarget out;
        if (!out.Create(folder, GetName(), readOnly, suffix)) {
            DebugLogF(1, "TNTFSFile.SaveTo: createfile error %d: %s %s", out.Error(), std::strerror(out.Error()),
                      out.Path());
            return false;
        }
        auto& buf = SaveBuffer();
        bool ok = true;
        uint64_t total = 0;
        // An empty file skips the loop: the target is still created, and the save succeeds because
        // 0 >= Size.
        while (ok && total < Size) {
            uint64_t got = 0;
            const bool read = RawClus != 0 ? ReadFromClusters(*this, ctx, buf.size(), got, buf.size(), buf.data())
                                           : ReadFromRecord(*this, ctx, buf.size(), decompress, got, buf.size(), buf.data());
            if (SaveContext.StatusDialog) SaveContext.StatusDialog->Advance(got);
            // Written before the read result is examined, so the bytes in front of a bad spot
            // still reach the target.
            if (got > 0 && !out.Write(buf.data(), got)) {
                ShowSaveError(WriteMessage(target));
                ok = false;
                break;
            }
            total += got;
            if (!read) {
                ShowSaveError(SourceMessage("Could not read source file! (device: %s, MFT file ref: %d, size: %d)", *this));
                ok = false;
                break;
            }
            ProcessMainFormMessages();
            // A successful read of nothing would otherwise repeat forever.
            if (got == 0) break;
            if (SaveContext.StatusDialog && SaveContext.StatusDialog->Cancelled) break;
        }
        // Comes after the last write, which would change the modification time again, and before
        // Close, while the target is still open.
        if (opt.RecoverOriginalTimeStamps) out.SetTimes(*this);
        out.Close();
        // Cancelling leaves ok true, so it is the comparison with Size that reports a cancelled,
        // incomplete file as not saved.
        return ok && total >= Size;
    } catch (const std::exception& e) {
        DebugLogF(1, "TNTFSfile.SaveTo: error saving NTFS file %s ", GetName());
        return false;
    }
}

// Writes an export that stays encrypted: file header, metadata stream header, the $EFS metadata as
// one block, data stream header, then the stored data in numbered blocks. Failures before Create
// leave no target behind.
bool TNTFSFile::SaveToEncrypted(const std::string& TargetFolder) {
    const std::string folder = IncludeTrailingBackslashW(TargetFolder);
    const std::string name = CleanFileNameComponent(GetName());
    try {
        TNTFSdrive* d = NtfsDrive();
        TRecordBuffer rec = d ? d->NewRecordBuffer() : TRecordBuffer();
        if (!d || !ReadRecordOfFile(*this, rec.data())) {
            ShowSaveError(SourceMessage("Could not find MFT-entry to file (device: %s, MFT file ref: %d, size: %d)", *this));
            return false;
        }
        NTFSReadContext ctx;
        if (!InitReadContext(*this, ctx)) {
            ShowSaveError(SourceMessage("Could not open source file! (device: %s, MFT file ref: %d, size: %d)", *this));
            return false;
        }
        SetSaveProgressTexts(folder + name);
        TRecordBuffer ext = d->NewRecordBuffer();
        const TNtfsAttr efs = d->FindAttribute(rec, AttrLoggedUtilityStream, 0, 0, ext, 0, NameEfs);
        if (!efs) {
            ShowSaveError(SourceMessage(
                "File has encryption flag, but attribute not found (device: %s, MFT file ref: %d, size: %d)", *this));
            return false;
        }
        // The metadata is read before anything is written: a stream that claims
        // more than it holds, or that does not read, fails the save.
        std::vector<uint8_t> meta;
        if (!ReadEfsMetadata(*d, rec, efs, meta)) {
            DebugLogF(1, "TNTFSFile.SaveToEncrypted: the $EFS stream of MFT %d (%d bytes) does not read", MFTfileRef,
                      AttrDataSize(efs));
            ShowSaveError(SourceMessage("Could not read source file! (device: %s, MFT file ref: %d, size: %d)", *this));
            return false;
        }
        const uint64_t efsSize = meta.size();
        const bool metaValid = LoadU32(meta, 0) == efsSize;
        TSaveTarget out;
        if (!out.Create(folder, GetName(), false, ".$efs")) {
            DebugLogF(1, "TNTFSFile.SaveToEncrypted: createfile error %d: %s %s", out.Error(),
                      std::strerror(out.Error()), out.Path());
            return false;
        }
        const std::string exportPath = out.Path();
        // The order of the calls is the layout of the export, and the first failed write stops the
        // rest.
        bool ok = out.Write(EfsFileHeader()) && out.Write(EfsMetadataStreamHeader()) &&
                  out.Write(EfsMetadataBlockHeader(static_cast<uint32_t>(efsSize))) && out.Write(meta) &&
                  out.Write(EfsDataStreamHeader());
        // No return here: with ok false the data loop is skipped, but the target is still closed
        // below.
        if (!ok) ShowSaveError(WriteMessage(exportPath));
        TRecordBuffer ext2 = d->NewRecordBuffer();
        const TNtfsAttr data = d->FindAttribute(rec, AttrData, 0, 0, ext2, 0, u"");
        // Lets ReadFromRecord go past Size, since its context otherwise ends there.
        if (data) ctx.Size = AttrAllocatedSize(data);
        // The stored data past Size is read to the end of the allocation, but
        // no further than the end of Size's last cluster: an allocation that
        // claims more (a volume's own never does) would make a few bytes of
        // file an export of any size.
        const uint64_t bpc = d->BytesPerCluster;
        // Size 5000 with 4096-byte clusters gives (1 + 1) * 4096 = 8192, even if the allocation
        // claims 65536. Quotient plus remainder test avoids adding to Size, which could wrap for a
        // very large one.
        const uint64_t end = bpc ? std::min(ctx.Size, (Size / bpc + (Size % bpc != 0)) * bpc) : ctx.Size;
        std::vector<uint8_t> chunk(EfsChunkSize);
        uint32_t number = 0;
        uint64_t pos = 0;
        while (ok && Size > 0 && pos < end) {
            uint64_t got = 0;
            const uint64_t want = std::min<uint64_t>(EfsChunkSize, end - pos);
            // Decompress is false because the export needs the bytes as stored on the volume.
            if (!ReadFromRecord(*this, ctx, want, false, got, chunk.size(), chunk.data())) {
                ShowSaveError(SourceMessage("Could not read source file! (device: %s, MFT file ref: %d, size: %d)", *this));
                ok = false;
                break;
            }
            // For Size 5000, a block of 8192 bytes at position 0 has 5000 within the file. A block
            // starting at or after Size has 0, and the test keeps Size - pos from wrapping.
            const uint64_t within = pos < Size ? std::min<uint64_t>(got, Size - pos) : 0;
            if (got == 0 || !out.Write(EfsDataBlockHeader(number, static_cast<uint32_t>(got), static_cast<uint32_t>(within))) ||
                !out.Write(chunk.data(), got)) {
                if (got != 0) {
                    ShowSaveError(WriteMessage(exportPath));
                    ok = false;
                }
                break;
            }
            pos += got;
            // Counted up only after both writes succeeded, so the blocks are numbered from 0
            // without gaps.
            ++number;
            if (SaveContext.StatusDialog) SaveContext.StatusDialog->Advance(got);
            ProcessMainFormMessages();
            // A block shorter than EfsChunkSize is the last one.
            if (got < EfsChunkSize) break;
            if (SaveContext.StatusDialog && SaveContext.StatusDialog->Cancelled) break;
        }
        if (DeviceOptions().RecoverOriginalTimeStamps) out.SetTimes(*this);
        out.Close();
        if (ok && metaValid && EfsWriteRaw(exportPath, folder + name) > 0) {
            struct stat st{};
            if (::stat((folder + name).c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) == Size)
                ::unlink(exportPath.c_str());
        }
        return ok;
    } catch (const std::exception& e) {
        DebugLogF(1, "TNTFSfile.SaveToEncrypted: EXCEPTION occured: %s at address: %p (file %s, MFTfileRef %d, destination %s)",
                  e.what(), nullptr, GetName(), MFTfileRef, folder);
        return false;
    }
}

}  // namespace rec
