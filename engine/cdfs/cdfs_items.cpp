/*
 * Turns ISO 9660 directory records into folder and file items, shows and sorts them, and reads or
 * saves their data. ReadChildren loads a folder's sectors through the drive and passes each record
 * to CreateCDFSItem, whose items become its children. File data takes two routes: SaveTo and
 * TCDFSStream share ReadCdfsChunk for data sectors, while SaveTo reads audio tracks with
 * ReadSecAudio. Items point at their drive and a stream at its file, so these must outlive them.
 * ReadCdfsChunk goes through the drive's one SectorBuffer, so two such reads on a drive must not
 * overlap.
 */
#include "engine/cdfs/cdfs_items.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/cdfs/cdfs_drive.h"
#include "engine/cdfs/wav_writer.h"
#include "engine/devices/device.h"
#include "engine/devices/ioctl_scsi.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/model/folder_walk.h"
#include "engine/model/save_target.h"
#include "engine/model/tree_view.h"
#include "foundation/byte_helpers.h"
#include "foundation/debug_box.h"
#include "foundation/dos_date.h"
#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "foundation/shell_helpers.h"
#include "foundation/translation.h"

namespace rec {

namespace {

// Level 0 is the return address of this function's own frame, a place inside the handler that
// calls it. When the call is inlined, it is the address the handler's function returns to.
const void* ReturnAddress() { return __builtin_return_address(0); }

// Translation may be null; date format 1 stands in then.
std::string DateText(uint16_t Time, uint16_t Date) {
    return FormatDosDateTime(Time, Date, Translation ? Translation->CurrentLanguage.fsDateFormat : 1);
}

// The row of a folder or file; SizeCell is empty for folders.
void FillRow(TCustomItem& Item, TTreeNode& Row, const std::string& SizeCell, uint32_t Extent) {
    std::string typeName;
    // Fills typeName too, which cell 5 needs below.
    Row.SetImageIndex(GetIconAndType(Item, typeName));
    Row.SetCell(0, Item.GetName());
    Row.SetCell(1, SizeCell);
    Row.SetCell(2, DateText(Item.WriteTime, Item.WriteDate));
    Row.SetCell(3, Format("%u", Extent));
    Row.SetCell(4, "");
    Row.SetCell(5, typeName);
    Row.SetCell(6, DateText(Item.AccessTime, Item.AccessDate));
    Row.SetCell(7, DateText(Item.CreateTime, Item.CreateDate));
    Row.SetCell(8, Item.GetLocation());
    // The row gets the address of the item, not a copy. This comes last, so an exception in a cell
    // above leaves the row without it.
    Row.SetData(&Item);
}

// Pattern must take eight arguments in this order. Only the size differs in type: text for
// folders, a number for files.
std::string ListLine(TCustomItem& Item, const char* Pattern, const FormatArg& SizeArg, uint32_t Extent) {
    std::string typeName;
    GetFileTypeName(Item.GetName(), Item.IsDirectory() ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL, typeName);
    return Format(Pattern, Item.GetName(), SizeArg, DateText(Item.WriteTime, Item.WriteDate), Extent, "", typeName,
                  DateText(Item.AccessTime, Item.AccessDate), DateText(Item.CreateTime, Item.CreateDate));
}

// Items of other classes count as sector 0 when sorted by this value.
uint32_t ExtentOf(TCustomItem& Item) {
    if (auto* d = dynamic_cast<TCDFSDirectory*>(&Item)) return d->Extent;
    if (auto* f = dynamic_cast<TCDFSFile*>(&Item)) return f->Extent;
    return 0;
}

}  // namespace

// ---- items from directory records

std::unique_ptr<TCustomItem> CreateCDFSItem(TCDFSDrive* Drive, std::span<const uint8_t> Rec, uint32_t DirectorySector,
                                            const TVolumeDescriptor* VolumeDescriptor, bool AllowJolietGuess,
                                            uint16_t RecordOffset) {
    // Must come before the decoding, which reads the fixed fields without checking the length of
    // Rec.
    if (!IsValidDirectoryRecord(Rec)) return nullptr;
    const TIsoDirRecord r = DecodeDirRecord(Rec);
    if (r.IsSelfOrParent()) return nullptr;
    bool joliet = false;
    try {
        // A known descriptor decides alone; the guess from the name's bytes is made only without
        // one, and only if the caller allows it.
        joliet = VolumeDescriptor ? IsJolietDescriptor(*VolumeDescriptor) : AllowJolietGuess && LooksLikeUcs2(r.Name);
    } catch (const std::exception& e) {
        // joliet is still false here, so the name is read as 8-bit characters.
        DebugLogF(1, "CreateCDFSItem: UNICODE DETECTION EXCEPTION occured %s at address: %p", e.what(), ReturnAddress());
    }
    std::string name;
    try {
        name = DirRecordName(r.Name, joliet);
    } catch (const std::exception& e) {
        // The name stays empty after a failed conversion, and the test below then drops the
        // record.
        DebugLogF(1, "CreateCDFSItem: FILENAME CONVERTING EXCEPTION occured %s at address: %p", e.what(),
                  ReturnAddress());
    }
    // Such a name would stand for the folder itself or its parent.
    if (name.empty() || name == "." || name == "..") return nullptr;
    std::unique_ptr<TCustomItem> item;
    if (!r.IsDirectory()) {
        auto f = std::make_unique<TCDFSFile>();
        f->RecordSector = DirectorySector;
        f->RecordOffset = RecordOffset;
        f->Extent = r.Extent;
        f->Size = r.DataLength;
        item = std::move(f);
    } else {
        auto d = std::make_unique<TCDFSDirectory>();
        d->RecordSector = DirectorySector;
        d->RecordOffset = RecordOffset;
        d->Extent = r.Extent;
        d->DataLength = r.DataLength;
        d->VolumeDescriptor = VolumeDescriptor;
        // A Kind below 0 marks a session or track folder, which ReadChildren refuses to read. A
        // negative index is therefore raised to 0.
        d->Kind = Drive ? std::max(Drive->DescriptorIndex(VolumeDescriptor), 0) : 0;
        item = std::move(d);
    }
    item->Drive = Drive;
    item->SetName(name);
    // The record's time zone is not applied; the item shows the time as it was written on the
    // disc.
    item->WriteDate = r.DosDate();
    item->WriteTime = r.DosTime();
    return item;
}

// ---- folders

TCDFSDrive* TCDFSDirectory::CDFSDrive() const { return dynamic_cast<TCDFSDrive*>(Drive); }

// A target of another class gets the base fields only.
void TCDFSDirectory::AssignTo(TCustomItem& Target) {
    TCustomDirectory::AssignTo(Target);
    if (auto* t = dynamic_cast<TCDFSDirectory*>(&Target)) {
        t->RecordSector = RecordSector;
        t->RecordOffset = RecordOffset;
        t->Extent = Extent;
        t->DataLength = DataLength;
    }
}

std::string TCDFSDirectory::GetFileListLine() {
    // The size column is 15 characters wide here (10 and 5 blanks) as in the file pattern (10
    // digits, " KB" and 2 blanks), so folder and file lines stay aligned.
    return ListLine(*this, "%-20.20s  %-10s     %-16.16s  %15u  %-10.10s  %-20.20s  %-16.16s  %-16.16s", "", Extent);
}

void TCDFSDirectory::UpdateTreeItem(TTreeNode& Row) {
    try {
        FillRow(*this, Row, "", Extent);
    } catch (const std::exception& e) {
        DebugLogF(1, "TCDFSDirectory.UpdateTreeItem: EXCEPTION occured %s at address: %p", e.what(), ReturnAddress());
    }
}

// Folders sort before files whatever the column, even for columns without a rule, which otherwise
// return 0. Past that test both items are of the same sort.
int TCDFSDirectory::CompareChildren(TCustomItem& A, TCustomItem& B, int Column) {
    const bool da = A.IsDirectory(), db = B.IsDirectory();
    if (da != db) return da ? -1 : 1;
    const auto three = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    const auto when = [](TCustomItem& I) {
        try {
            // A stamp that cannot be converted counts as date zero, so one bad date does not break
            // off the sort.
            return DosDateTimeToDateTime(I.WriteTime, I.WriteDate);
        } catch (const std::exception&) {
            return TDateTime{0};
        }
    };
    const auto typeName = [](TCustomItem& I) {
        std::string t;
        // The type is taken from the name with plain file attributes, for folders as well, and at
        // most its first 128 bytes are compared.
        GetFileTypeName(I.GetName(), FILE_ATTRIBUTE_NORMAL, t);
        return t.substr(0, 128);
    };
    switch (Column) {
        case 0: return three(A.GetName(), B.GetName());
        case 1: {
            const auto size = [](TCustomItem& I) { return I.AsFile() ? static_cast<int64_t>(I.AsFile()->Size) : 0; };
            return three(size(A), size(B));
        }
        case 2: return three(when(A), when(B));
        case 3: return three(int64_t{ExtentOf(A)}, int64_t{ExtentOf(B)});
        case 4: return three(int64_t{A.Condition}, int64_t{B.Condition});
        case 5: return three(typeName(A), typeName(B));
        case 8: return three(A.GetLocation(), B.GetLocation());
        default: return 0;
    }
}

// Name is a single folder name and is not split into parts. A child of that name that is no folder
// does not count, so a folder is made beside it. A null Item just makes sure that the folder
// exists.
void TCDFSDirectory::AddToPath(const std::string& Name, std::unique_ptr<TCustomItem> Item) {
    TCustomItem* found = FindChildByName(Name, true, 0);
    TCustomDirectory* folder = found ? found->AsDirectory() : nullptr;
    if (!folder) {
        auto made = std::make_unique<TCDFSDirectory>();
        made->SetName(Name);
        made->Drive = Drive;
        // As a session folder it has no directory on the disc, so ReadChildren leaves its children
        // alone.
        made->Kind = kindSession;
        made->EnsureChildren();
        folder = static_cast<TCustomDirectory*>(AddChild(std::move(made)));
    }
    if (Item) folder->AddChild(std::move(Item));
}

// Looks for an ancestor with the same Extent. Session and track folders are passed over, as their
// Extent does not locate a directory. The level limit ends the walk even if the parent chain is
// damaged.
bool TCDFSDirectory::ExtentOnPath() const {
    int level = 0;
    for (const TCustomDirectory* p = Parent; p && level <= MaxDirDepth; p = p->Parent, ++level) {
        const auto* d = dynamic_cast<const TCDFSDirectory*>(p);
        if (d && d->Kind >= 0 && d->Extent == Extent) return true;
    }
    return false;
}

void TCDFSDirectory::ReadChildren() {
    // Done before the checks, so it also happens for a folder that they turn away.
    EnsureChildren();
    TCDFSDrive* D = CDFSDrive();
    // Turns away session and track folders, lengths too short for even the smallest record, and
    // extents beyond the device. The last test also keeps TotalSec - Extent below from wrapping.
    if (!D || !D->Device || Kind < 0 || DataLength < DirRecordFixedSize + 1 || Extent >= D->Device->TotalSec) return;
    const uint32_t bps = D->Device->BytesPerSec;
    if (bps == 0) return;
    // A folder that names one of its ancestors would open itself again.
    if (ExtentOnPath()) {
        DebugLogF(1, "TCDFSdirectory.ReadChildren: folder %s lies at sector %d like one of its ancestors; not read",
                  GetName(), Extent);
        return;
    }
    // Rounds up to whole sectors: 5000 bytes at 2048 per sector give 7047 / 2048 = 3. The 64-bit
    // sum cannot overflow for lengths near 4 GiB.
    uint64_t sectors = (uint64_t{DataLength} + bps - 1) / bps;
    if (sectors > MaxFolderSectors) {
        DebugLogF(1, "TCDFSdirectory.ReadChildren: folder %s claims %d sectors; %d are read", GetName(), sectors,
                  MaxFolderSectors);
        sectors = MaxFolderSectors;
    }
    // A folder that claims to run past the end of the device is read up to that end.
    sectors = std::min<uint64_t>(sectors, D->Device->TotalSec - Extent);
    std::vector<uint8_t> data(static_cast<size_t>(sectors) * bps);
    if (!D->ReadSec(static_cast<uint32_t>(sectors), data.data(), true, Extent)) return;
    // Bytes after DataLength in the last sector are not records of this folder: of the 6144 bytes
    // read for a length of 5000, only 5000 are parsed.
    const size_t limit = std::min<size_t>(DataLength, data.size());
    const std::span<const uint8_t> all(data.data(), limit);
    // Each pass moves forward by at least one byte, since a zero length is skipped and any other
    // is added, so damaged data cannot hold the loop.
    for (size_t at = 0; at < limit;) {
        const uint8_t length = all[at];
        if (length == 0) {
            ++at;  // the zero padding at a sector's end
            continue;
        }
        // A folder's own "." record opens its first sector only: one further
        // on starts the next folder, past the end of a length that claims too much.
        if (at > 0 && at % bps == 0 && length > DirRecordFixedSize && at + DirRecordFixedSize < limit &&
            all[at + 32] == 1 && all[at + 33] == 0) {
            DebugLogF(1, "TCDFSdirectory.ReadChildren: folder %s claims %d bytes; another folder starts after %d",
                      GetName(), DataLength, at);
            break;
        }
        // The span ends at limit, so a record running over it fails validation. A rejected record
        // yields null, but its length byte still leads to the next one.
        if (auto item = CreateCDFSItem(D, all.subspan(at), Extent, VolumeDescriptor, true, static_cast<uint16_t>(at)))
            AddChild(std::move(item));
        at += length;
    }
}

// Kind goes into the upper 32 bits and Extent into the lower: descriptor 1 with extent 0x20 gives
// 0x100000020. One directory reached through two descriptors thus has two keys.
uint64_t TCDFSDirectory::FolderKey() const {
    if (Kind < 0) return TCustomDirectory::FolderKey();
    return (uint64_t{static_cast<uint32_t>(Kind)} << 32) | Extent;
}

bool TCDFSDirectory::ForEachChild(const TChildCallback& Callback, void* Data) {
    TChildWalk walk("TCDFSdirectory.ForEachChild", "TCDFSdirectory.ForEachChild: error! reclevel>maxdirdepth (bad directory)",
                    false, [](TCustomDirectory& Folder, uint64_t& Key) {
                        // Sorts folders for the shared walk: those on the disc go by their key,
                        // session and track folders are entered always, and folders of other
                        // classes are skipped.
                        auto* d = dynamic_cast<TCDFSDirectory*>(&Folder);
                        if (!d) return TWalkEntry::Skip;
                        Key = d->FolderKey();
                        return d->Kind >= 0 ? TWalkEntry::ByKey : TWalkEntry::Always;
                    });
    return WalkChildren(*this, Callback, Data, walk);
}

// ---- files

TCDFSDrive* TCDFSFile::CDFSDrive() const { return dynamic_cast<TCDFSDrive*>(Drive); }

void TCDFSFile::AssignTo(TCustomItem& Target) {
    TCustomFile::AssignTo(Target);
    if (auto* t = dynamic_cast<TCDFSFile*>(&Target)) {
        t->RecordSector = RecordSector;
        t->RecordOffset = RecordOffset;
        t->Extent = Extent;
    }
}

std::string TCDFSFile::GetFileListLine() {
    // Rounds up to full KB: 1 byte shows as 1, 1024 as 1, 1025 as 2 and an empty file as 0.
    return ListLine(*this, "%-20.20s  %10u KB  %-16.16s  %15u  %-10.10s  %-20.20s  %-16.16s  %-16.16s",
                    (Size + 1023) / 1024, Extent);
}

void TCDFSFile::UpdateTreeItem(TTreeNode& Row) {
    try {
        FillRow(*this, Row, Format("%u", Size), Extent);
    } catch (const std::exception& e) {
        DebugLogF(1, "TCDFSFile.UpdateTreeItem: EXCEPTION occured %s at address: %p", e.what(), ReturnAddress());
    }
}

// Splits the request into a partial first sector, whole sectors and a partial last one. With
// 2048-byte sectors, 5000 bytes from position 1000 are 1048 bytes of sector 0, all 2048 of sector
// 1 and 1904 of sector 2.
bool ReadCdfsChunk(TCDFSFile& File, TCdfsReadContext& Context, uint32_t Count, uint32_t& BytesRead,
                   uint32_t BufferSize, uint8_t* Buffer) {
    BytesRead = 0;
    if (BufferSize < Count) return false;
    if (Context.Position == Context.Size) return true;
    if (Context.Position > Context.Size) return false;
    TCDFSDrive* D = File.CDFSDrive();
    // The sums below count in IsoSectorSize while ReadSec counts in device sectors, so the two
    // must be equal.
    if (!D || !D->Device || D->Device->BytesPerSec != IsoSectorSize) return false;
    const uint64_t b = IsoSectorSize;
    uint64_t n = std::min<uint64_t>(Count, Context.Size - Context.Position);
    bool ok = true;
    // Moves position, count and remainder together, and only after a successful read. After a
    // failure Position therefore stands at the first byte not delivered.
    const auto step = [&](uint64_t Bytes) {
        Context.Position += Bytes;
        BytesRead += static_cast<uint32_t>(Bytes);
        n -= Bytes;
    };
    // Copies from Position to the end of its sector or of the request, whichever is nearer.
    // SectorBuffer takes the full sector, because Buffer may have no room for it.
    const auto partial = [&]() {
        const uint64_t o = Context.Position % b;
        const uint64_t take = std::min(n, b - o);
        ok = D->ReadSec(1, D->SectorBuffer.data(), true, Context.StartSector + Context.Position / b);
        if (ok) {
            std::memcpy(Buffer + BytesRead, D->SectorBuffer.data() + o, take);
            step(take);
        }
    };
    if (n > 0 && Context.Position % b != 0) partial();
    // Position is on a sector border here if anything is left, so whole sectors can go straight
    // into Buffer without a copy.
    if (ok && n >= b) {
        const uint64_t whole = n / b;
        // Counts as one unit: if it fails, none of these sectors is added to BytesRead.
        ok = D->ReadSec(static_cast<uint32_t>(whole), Buffer + BytesRead, true, Context.StartSector + Context.Position / b);
        if (ok) step(whole * b);
    }
    if (ok && n > 0) partial();
    return ok;
}

std::unique_ptr<TStream> TCDFSFile::CreateStream(bool) { return std::make_unique<TCDFSStream>(*this); }

// Extent and Size are copied now; later changes to the file item do not reach the stream.
TCDFSStream::TCDFSStream(TCDFSFile& AFile) : File(&AFile) {
    Context.StartSector = AFile.Extent;
    Context.Size = AFile.Size;
}

// Requests above INT32_MAX are cut to it, so callers must go by the returned count. A read error
// is not reported apart: it shows as a short count or 0.
int64_t TCDFSStream::Read(void* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(Count, INT32_MAX));
    uint32_t got = 0;
    ReadCdfsChunk(*File, Context, n, got, n, static_cast<uint8_t*>(Buffer));
    return got;
}

// The target is held between 0 and the size, so reading never starts past the end. With a size of
// 5000, soEnd plus 10 gives 5000 and soCurrent minus 6000 gives 0.
int64_t TCDFSStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    const int64_t size = static_cast<int64_t>(Context.Size);
    int64_t target = Offset;
    if (Origin == TSeekOrigin::soCurrent) target = static_cast<int64_t>(Context.Position) + Offset;
    if (Origin == TSeekOrigin::soEnd) target = size + Offset;
    Context.Position = static_cast<uint64_t>(std::clamp<int64_t>(target, 0, size));
    return static_cast<int64_t>(Context.Position);
}

// Copies the file in chunks of the save buffer, each read, written and counted before the next.
// The result rests on the bytes written alone, so a cancelled or failed save returns false unless
// everything had already been written.
bool TCDFSFile::SaveTo(const std::string& TargetFolder) {
    const std::string folder = IncludeTrailingBackslashW(TargetFolder);
    TCDFSDrive* D = CDFSDrive();
    DebugLogF(1, "TCDFSfile.SaveTo: Saving CDFS file/ audio track %s (LBA: %d, size: %d, flags: %d) to %s...",
              GetName(), Extent, Size, Flags, folder);
    // The cache setting comes back however the save ends.
    TCacheSwitch cache(D ? D->Device : nullptr, true);
    const bool audio = IsAudioTrack();
    uint64_t total = 0;
    try {
        TWavWriter wav;
        TSaveTarget out;
        SetSaveProgressTexts(SaveTargetPath(folder, GetName()));
        // The order matters: without a drive no target is created, and the wave writer needs the
        // target to be open.
        if (!D || !out.Create(folder, GetName(), false) || (audio && !wav.CreateWaveFile(out))) {
            DebugLogF(1, "TCDFSfile.SaveTo: could not create %s: %s", out.Path(), SaveContext.LastError);
            return false;
        }
        const std::string deviceName = D->Device ? D->Device->Name : std::string();
        TCdfsReadContext ctx{Extent, 0, Size};
        std::vector<uint8_t>& buf = SaveBuffer();
        // ReadCdfsChunk takes 32-bit counts, so a larger buffer is used only in part.
        const uint64_t chunk = std::min<uint64_t>(buf.size(), UINT32_MAX);
        bool ok = true;
        while (ok && total < Size) {
            uint64_t got = 0;
            bool read;
            if (audio) {
                // Audio is read in whole sectors: a chunk of 1000000 bytes holds 425 sectors of
                // 2352. A rest smaller than a sector gives 0 and ends the save as a read error, so
                // Size must be a multiple of the sector size.
                const uint64_t sectors = std::min(Size - ctx.Position, chunk) / CdAudioSectorSize;
                read = sectors > 0 && D->ReadSecAudio(Extent + ctx.Position / CdAudioSectorSize,
                                                      static_cast<uint32_t>(sectors), true, buf.data());
                if (read) {
                    got = sectors * CdAudioSectorSize;
                    ctx.Position += got;
                }
            } else {
                uint32_t n = 0;
                read = ReadCdfsChunk(*this, ctx, static_cast<uint32_t>(chunk), n, static_cast<uint32_t>(chunk), buf.data());
                got = n;
            }
            // What was written counts, not what was read.
            uint64_t written = 0;
            if (got > 0) {
                if (audio) {
                    // A negative result counts as nothing written.
                    written = static_cast<uint64_t>(std::max<int64_t>(wav.Write(buf.data(), static_cast<int64_t>(got)), 0));
                    SaveContext.SavedBytes += written;
                } else if (out.Write(buf.data(), got)) {
                    written = got;
                }
                if (written != got) {
                    const char* en = "Could not write to destination file: %s!";
                    ShowSaveMessage(FormatUntrusted(TranslateText(en), en, out.Path()), MB_OK | MB_ICONWARNING);
                    ok = false;
                }
            }
            total += written;
            if (SaveContext.StatusDialog) SaveContext.StatusDialog->Advance(written);
            // Tested after the write, so bytes delivered before a bad sector still reach the
            // target. The second half stops a read that succeeds with 0 bytes from looping
            // forever.
            if (!read || (got == 0 && total < Size)) {
                const char* en = "Could not read source file! (device: %s,  bytescopied %d, size: %d)";
                ShowSaveMessage(FormatUntrusted(TranslateText(en), en, deviceName, total, Size),
                                MB_OK | MB_ICONWARNING);
                ok = false;
            }
            // Runs before the test of Cancelled, so a cancel handled here takes effect before the
            // next chunk.
            ProcessMainFormMessages();
            if (SaveContext.StatusDialog && SaveContext.StatusDialog->Cancelled) break;
        }
        // Also reached after a cancel or an error, so a partial wave file is finalized too. Both
        // branches need the target still open.
        if (audio) {
            wav.FinalizeFileWrite();
        } else if (WriteDate != 0) {
            out.SetTimes(*this);
        }
        out.Close();
    } catch (const std::exception&) {
        DebugLogF(1, "TCDFSfile.SaveTo: excpection on saving CDFS file %s ", GetName());
    }
    // An empty file needs no pass of the loop and succeeds with 0 bytes.
    const bool result = total >= Size;
    DebugLogF(1, "TCDFSfile.SaveTo: done; result=%d", int{result});
    return result;
}

}  // namespace rec
