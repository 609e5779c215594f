/*
 * Presents files known only by a start sector and a byte length as a drive that can be browsed,
 * sorted, saved and stored in a session. File content takes one path: SaveTo and TRawStream call
 * ReadRawChunk, which asks the ReadSec of the file's own drive, and TRawdrive adds PartOfs before
 * it asks the device. The read position lives in a TRawReadContext held by the reader, so two
 * readers of one file do not disturb each other. The top folders exist once CreateRootItems has
 * run, which MountDrive does. Finds are sorted below them by AddToTypeFolder, one folder per
 * extension.
 */
#include "engine/raw/raw_drive.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/devices/device.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/model/model_records.h"
#include "engine/model/save_target.h"
#include "engine/model/session_record.h"
#include "engine/model/tree_view.h"
#include "engine/raw/image_detection.h"
#include "foundation/byte_helpers.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "foundation/shell_helpers.h"
#include "foundation/stream_string.h"
#include "foundation/translation.h"

namespace rec {

namespace {

// The index is the column number shared by the section layout, the SetCell calls and
// CompareChildren, so a column can only be moved in all of them together. Columns without a
// caption still hold their place.
const char* const kColumns[9] = {"Name", "Size", "", "Sector", "Condition", "Type", "", "", "Location"};

const void* ReturnAddress() { return __builtin_return_address(0); }

}  // namespace

// ---- Drive

std::string TRawdrive::GetFileListHeader() {
    // The widths 20, 10, 15 and 20 are those of the two GetFileListLine methods; change them
    // together or the printed list loses its alignment.
    return Format("%-20.20s  %10.10s     %15s  %-20.20s", TranslateText("Name"), TranslateText("Size"),
                  TranslateText("Sector"), TranslateText("Type"));
}

bool TRawdrive::ReadSec(uint32_t Count, void* Buffer, bool ShowDialog, uint64_t LBA) {
    if ((Flags & dfUnreadable) || !Device) return false;
    // Checked before the addition, because a wrapped sum would come out as a small sector number
    // and pass the range test below.
    if (LBA > std::numeric_limits<uint64_t>::max() - PartOfs) return false;
    const uint64_t at = PartOfs + LBA;
    // Subtracting from TotalSec cannot wrap once at is known to be below it, whereas at + Count
    // could. With 1000 sectors and at = 998, a Count of 2 passes and 3 is refused as a whole;
    // there is no partial read.
    if (at >= Device->TotalSec || Count > Device->TotalSec - at) return false;
    return Device->ReadSec(Count, Buffer, ShowDialog, at);
}

bool TRawdrive::MountDrive(bool, bool) {
    // Only a size not set yet is derived, as everything from PartOfs to the device's end. The
    // comparison keeps the unsigned subtraction from wrapping.
    if (PartSectors == 0 && Device && Device->TotalSec > PartOfs) PartSectors = Device->TotalSec - PartOfs;
    CreateRootItems();
    Flags &= ~dfNotMounted;
    return true;
}

bool TRawdrive::FindLostData() {
    MessageBox(TranslateText("This feature is not supported by the selected \"Raw file system\" since the files have "
                             "already been found by a drive scan.\\nPlease perform a scan on another physical drive to "
                             "find more lost files."),
               "", MB_OK | MB_ICONINFORMATION);
    return false;
}

void TRawdrive::CreateRootItems() {
    const auto make = [this](std::unique_ptr<TCustomDirectory>& Slot, const char* Caption, bool WithList) {
        // An existing folder is kept with its contents, so finds already placed below it survive a
        // repeated call, for example by a later MountDrive.
        if (Slot) return;
        auto d = std::make_unique<TRawDirectory>();
        d->SetName(TranslateText(Caption));
        d->Drive = this;
        if (WithList) d->EnsureChildren();
        Slot = std::move(d);
    };
    make(Root, "Root", false);
    make(Deleted, "Deleted", false);
    make(Lost, "Lost", true);
    make(OtherLost, "Other Lost", true);
    make(Searched, "Searched", true);
}

void TRawdrive::AddTreeHeaderSections(TTreeView& Tree) {
    static const struct {
        int Width;
        TSectionKind Kind;
        bool Editable;
    } layout[9] = {{150, TSectionKind::Text, true},  {60, TSectionKind::Number, true}, {1, TSectionKind::Text, false},
                   {60, TSectionKind::Number, true}, {60, TSectionKind::Text, false},  {100, TSectionKind::Text, false},
                   {100, TSectionKind::Text, false}, {100, TSectionKind::Text, false}, {400, TSectionKind::Text, false}};
    Tree.ClearSections();
    for (int i = 0; i < 9; ++i) {
        // An empty caption bypasses the translation and stays empty.
        const std::string caption = kColumns[i][0] ? TranslateText(kColumns[i]) : std::string();
        Tree.AddSection({caption, layout[i].Width, layout[i].Kind, layout[i].Editable});
    }
}

void TRawdrive::AddDriveToTreeLeft() {
    for (TCustomDirectory* d : TopFolders())
        if (d) d->SetExpanded(false, true);
    if (!MainForm || !MainForm->TreeLeft) return;
    TTreeView& tree = *MainForm->TreeLeft;
    tree.BeginUpdate();
    const auto add = [&](TCustomDirectory* Folder, const char* Caption, TTreeNode*& Field, int Icon) {
        // The main form's field is cleared first, so it does not keep a node from an earlier drive
        // when this one lacks the folder.
        Field = nullptr;
        if (!Folder) return;
        TTreeNode* node = tree.AddChild(nullptr, TranslateText(Caption), Folder);
        Field = node;
        node->SetImageIndex(MainForm->GetIconIndex(Icon));
        Folder->PopulateTreeNode(tree, node, true);
        node->Collapse();
    };
    add(Root.get(), "Root", MainForm->RootNode, iiFolder);
    add(Searched.get(), "Searched", MainForm->SearchedNode, iiFileFound);
    tree.EndUpdate();
}

std::unique_ptr<TCustomItem> TRawdrive::NewSessionItem(uint32_t Code) { return NewRawSessionItem(Code); }

std::unique_ptr<TCustomItem> NewRawSessionItem(uint32_t Code) {
    if (Code == stcRawFile) return std::make_unique<TRawFile>();
    if (Code == stcRawDirectory) return std::make_unique<TRawDirectory>();
    return nullptr;
}

// ---- Folders

void AddToTypeFolder(TCustomDirectory& Target, const std::string& Extension, std::unique_ptr<TCustomItem> Item) {
    // An entry of that name that is no folder does not count: AsDirectory gives null and a new
    // folder is made beside it.
    TCustomItem* found = Target.FindChildByName(Extension, true, 0);
    TCustomDirectory* folder = found ? found->AsDirectory() : nullptr;
    if (!folder) {
        auto made = std::make_unique<TRawDirectory>();
        made->SetName(Extension);
        // The drive is taken from Target, since the target may be the "Other Lost" of a drive that
        // is not a raw drive.
        made->Drive = Target.Drive;
        made->EnsureChildren();
        folder = static_cast<TCustomDirectory*>(Target.AddChild(std::move(made)));
    }
    // Without an Item the call only makes sure that the type folder exists.
    if (Item) folder->AddChild(std::move(Item));
}

void TRawDirectory::AddToPath(const std::string& Name, std::unique_ptr<TCustomItem> Item) {
    AddToTypeFolder(*this, Name, std::move(Item));
}

uint32_t TRawDirectory::SessionTypeCode() const { return stcRawDirectory; }

std::string TRawDirectory::GetFileListLine() {
    std::string typeName;
    GetFileTypeName(GetName(), FILE_ATTRIBUTE_DIRECTORY, typeName);
    return Format("%-20.20s  %10.10s     %15.15s  %-20.20s", GetName(), "", "", typeName);
}

void TRawDirectory::UpdateTreeItem(TTreeNode& Row) {
    std::string typeName;
    Row.SetImageIndex(GetIconAndType(*this, typeName));
    Row.SetCell(0, GetName());
    for (int c : {1, 2, 3, 6, 7}) Row.SetCell(c, "");
    Row.SetCell(5, typeName);
    Row.SetCell(8, GetLocation());
    Row.SetData(this);
}

int TRawDirectory::CompareChildren(TCustomItem& A, TCustomItem& B, int Column) {
    const bool da = A.IsDirectory(), db = B.IsDirectory();
    // Folders come before files whatever the column; the columns matter only between two entries
    // of the same kind.
    if (da && !db) return -1;
    if (!da && db) return 1;
    const auto three = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    const auto size = [](TCustomItem& I) -> int64_t {
        return I.AsFile() ? static_cast<int64_t>(I.AsFile()->Size) : 0;
    };
    // Entries that are no raw files count as sector 0, so two folders compare as equal here.
    const auto sector = [](TCustomItem& I) -> int64_t {
        auto* f = dynamic_cast<TRawFile*>(&I);
        return f ? static_cast<int64_t>(f->StartSector) : 0;
    };
    switch (Column) {
        case 0: return three(A.GetName(), B.GetName());
        case 1: return three(size(A), size(B));
        case 3: return three(sector(A), sector(B));
        case 4: return three(static_cast<int64_t>(A.Condition), static_cast<int64_t>(B.Condition));
        case 5: {
            std::string ta, tb;
            GetFileTypeName(A.GetName(), FILE_ATTRIBUTE_NORMAL, ta);
            GetFileTypeName(B.GetName(), FILE_ATTRIBUTE_NORMAL, tb);
            // Type names are compared by their first 128 bytes at most; names that differ only
            // after that count as equal.
            if (ta.size() > 128) ta.resize(128);
            if (tb.size() > 128) tb.resize(128);
            return three(ta, tb);
        }
        case 8: return three(A.GetLocation(), B.GetLocation());
        // The columns without a caption give no order.
        default: return 0;
    }
}

bool TRawDirectory::ForEachChild(const TChildCallback& Callback, void* Data) { return ForEachAt(Callback, Data, 0); }

bool TRawDirectory::ForEachAt(const TChildCallback& Callback, void* Data, int Level) {
    // A folder without a list, or one nested too deep, is passed over with True, so the walk goes
    // on with its siblings. False is kept for a callback that wants to stop.
    if (!Children || Level > MaxDirDepth) return true;
    for (auto& c : *Children) {
        ProcessMainFormMessages();
        // A False from the callback ends the whole walk, as each level hands it up to its caller.
        // A folder is reported before its contents.
        if (!Callback(*c, Data)) return false;
        // Each raw folder consults its own filter, so the descent can end at one folder and go on
        // in another.
        if (ChildFilter.Recursive) {
            if (auto* d = dynamic_cast<TRawDirectory*>(c.get())) {
                if (!d->ForEachAt(Callback, Data, Level + 1)) return false;
            } else if (TCustomDirectory* other = c->AsDirectory()) {
                // ForEachChild takes no level, so the depth counted so far does not carry over
                // into a folder of another kind.
                if (!other->ForEachChild(Callback, Data)) return false;
            }
        }
    }
    return true;
}

// ---- Files

void TRawFile::AssignTo(TCustomItem& Target) {
    TCustomFile::AssignTo(Target);
    // A target of another class receives only what the base class copies.
    if (auto* t = dynamic_cast<TRawFile*>(&Target)) {
        t->StartSector = StartSector;
        t->Size = Size;
        t->Extension = Extension;
    }
}

std::string TRawFile::GetFileListLine() {
    std::string typeName;
    GetFileTypeName(GetName(), FILE_ATTRIBUTE_NORMAL, typeName);
    // Kilobytes rounded up: 1 byte and 1024 bytes both give 1, 1025 bytes give 2. Adding the
    // remainder's 1 after the division avoids the overflow that Size + 1023 could have.
    return Format("%-20.20s  %10u     %15u  %-20.20s", GetName(), Size / 1024 + (Size % 1024 != 0 ? 1 : 0),
                  StartSector, typeName);
}

void TRawFile::UpdateTreeItem(TTreeNode& Row) {
    std::string typeName;
    Row.SetImageIndex(GetIconAndType(*this, typeName));
    Row.SetCell(0, GetName());
    Row.SetCell(1, Format("%u", Size));
    Row.SetCell(2, "");
    Row.SetCell(3, Format("%u", StartSector));
    Row.SetCell(4, ConditionText(Condition));
    Row.SetCell(5, typeName);
    Row.SetCell(6, "");
    Row.SetCell(7, "");
    Row.SetCell(8, GetLocation());
    Row.SetData(this);
}

uint32_t TRawFile::SectorSize() const { return Drive && Drive->Device ? Drive->Device->BytesPerSec : 0; }

bool TRawFile::ReadRawChunk(TRawReadContext& Context, uint64_t Count, uint8_t* Buffer, uint64_t& BytesRead) {
    BytesRead = 0;
    // Exactly at the end is a normal finish with BytesRead 0; a position beyond it is an error.
    // The test also keeps the subtraction below from wrapping.
    if (Context.Position >= Context.Size) return Context.Position == Context.Size;
    uint64_t n = std::min(Count, Context.Size - Context.Position);
    const uint32_t secSize = SectorSize();
    if (!Drive || secSize == 0) return false;
    // ReadSec delivers whole sectors, so each one goes through this buffer and only the wanted
    // part is copied on. Buffer thus never receives more than Count bytes.
    std::vector<uint8_t> sector(secSize);
    // k is the sector within the file and o the offset in it. With 512-byte sectors and Position
    // 1000, k is 1 and o is 488, so the first pass takes at most 24 bytes; later passes start at
    // offset 0.
    uint64_t k = Context.Position / secSize;
    uint64_t o = Context.Position % secSize;
    bool ok = true;
    while (n > 0) {
        if (Context.StartSector > std::numeric_limits<uint64_t>::max() - k) return false;
        ok = Drive->ReadSec(1, sector.data(), true, Context.StartSector + k);
        if (!ok) break;
        const uint64_t take = std::min<uint64_t>(n, secSize - o);
        std::memcpy(Buffer + BytesRead, sector.data() + o, static_cast<size_t>(take));
        // The position advances sector by sector, so after a failure it stands behind the last
        // byte delivered and a further call would begin with the failed sector.
        Context.Position += take;
        BytesRead += take;
        n -= take;
        o = 0;
        ++k;
    }
    return ok;
}

std::unique_ptr<TStream> TRawFile::CreateStream(bool) { return std::make_unique<TRawStream>(this); }

bool TRawFile::SaveTo(const std::string& TargetFolder) {
    const std::string folder = IncludeTrailingBackslashW(TargetFolder);
    DebugLogTimeF(1, "TRawFile.SaveTo: Saving Raw file %s (sector: %d, size: %d) to %s...", GetName(), StartSector, Size,
                  folder);
    TCacheSwitch cache(Drive ? Drive->Device : nullptr, true);
    bool result = false;
    std::string target;
    try {
        TRawReadContext ctx{StartSector, 0, Size};
        // Set before the file is created, so the exception log and the finishing step below have a
        // path; out.Path() replaces it once the real target is known.
        target = SaveTargetPath(folder, GetName());
        SetSaveProgressTexts(target);
        ProcessMainFormMessages();
        TSaveTarget out;
        // This return leaves before the image detection, which therefore does not run when no file
        // could be created.
        if (!out.Create(folder, GetName(), false)) {
            DebugLogF(1, "TRawFile.SaveTo: createfile error %d: %s %s", out.Error(), std::strerror(out.Error()),
                      out.Path());
            return false;
        }
        target = out.Path();
        uint64_t total = 0;
        bool ok = true;
        // An empty file skips the loop and succeeds when creating it worked, as total, Size and
        // the written count are all 0.
        if (Size > 0) {
            std::vector<uint8_t>& buf = SaveBuffer();
            for (;;) {
                uint64_t got = 0;
                const bool read = ReadRawChunk(ctx, buf.size(), buf.data(), got);
                if (SaveContext.StatusDialog) SaveContext.StatusDialog->Advance(got);
                // What was read before a failed sector is still written.
                if (got > 0 && !WriteSaveData(out, buf.data(), got)) {
                    ok = false;
                    break;
                }
                total += got;
                if (!read) {
                    const char* en = "Could not read source file! (device: %s, sector: %d, size: %d)";
                    const std::string dev = Drive && Drive->Device ? Drive->Device->Name : std::string();
                    ShowSaveMessage(FormatUntrusted(TranslateText(en), en, dev, StartSector, Size),
                                    MB_OK | MB_ICONWARNING);
                    ok = false;
                    break;
                }
                ProcessMainFormMessages();
                // The got == 0 test guards against looping forever on a read that succeeds without
                // delivering anything. Completion is tested before the cancel flag, so a cancel
                // during the last chunk still counts as a full save; an earlier one leaves total
                // below Size and the result False.
                if (got == 0 || total >= Size) break;
                if (SaveContext.StatusDialog && SaveContext.StatusDialog->Cancelled) break;
            }
        }
        out.Close();
        // Success is what reached the target, not what was asked for.
        result = ok && total == Size && out.Written() == Size;
    } catch (const std::exception& e) {
        DebugLogF(1, "TRawFile.SaveTo: EXCEPTION occured: %s at address: %p (file %s, sector %d, destination %s)",
                  e.what(), ReturnAddress(), GetName(), StartSector, folder);
        result = false;
    }
    // Runs for incomplete files as well, since target is set by then. It has its own try block
    // because a failure here must not change the result of the copy.
    if (!target.empty()) {
        try {
            TImageDetection detection;
            detection.finishFile(target);
        } catch (const std::exception&) {
            DebugLogF(1, "TRawFile.SaveTo: IMGDET FINISHFILE EXCEPTION occured (file %s, sector %d, size %d)", GetName(),
                      StartSector, Size);
        }
    }
    DebugLogTimeF(1, "TRawFSfile.SaveTo: done; result=%d", result ? 1 : 0);
    return result;
}

uint32_t TRawFile::SessionTypeCode() const { return stcRawFile; }

bool TRawFile::SaveToStream(TStream& Stream) {
    // The order is base record, StartSector, Extension. LoadFromStream reads in the same order, so
    // a new field has to be added to both at the same place.
    TCustomFile::SaveToStream(Stream);
    TRecordWriter w;
    w.U64(StartSector);
    w.WriteTo(Stream);
    if (!WriteStringToStream(Stream, Extension)) throw EWriteError("session file: raw file extension");
    return true;
}

bool TRawFile::LoadFromStream(TStream& Stream) {
    // When the base record fails, nothing more is read and both raw fields keep their values; a
    // failing extension throws instead.
    if (!TCustomFile::LoadFromStream(Stream)) return false;
    TRecordReader r(Stream);
    StartSector = r.U64();
    if (!ReadStringFromStream(Stream, Extension)) throw EReadError("session file: raw file extension");
    return true;
}

// ---- Stream

TRawStream::TRawStream(TRawFile* AFile) : File(AFile) {
    // Start sector and size are copied once, so later changes to the file do not reach an open
    // stream. The file itself must outlive the stream, because Read goes through it. A null File
    // leaves a size of 0.
    if (File) Context = {File->StartSector, 0, File->Size};
}

int64_t TRawStream::Read(void* Buffer, int64_t Count) {
    // Non-positive counts are turned away before the cast to unsigned, where -1 would become a
    // huge count.
    if (!File || Count <= 0) return 0;
    uint64_t got = 0;
    if (!File->ReadRawChunk(Context, static_cast<uint64_t>(Count), static_cast<uint8_t*>(Buffer), got)) return 0;
    return static_cast<int64_t>(got);
}

int64_t TRawStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    const int64_t size = static_cast<int64_t>(Context.Size);
    if (Origin == TSeekOrigin::soEnd && Offset == 0) return size;
    int64_t base = 0;
    if (Origin == TSeekOrigin::soCurrent) base = static_cast<int64_t>(Context.Position);
    if (Origin == TSeekOrigin::soEnd) base = size;
    const int64_t target = base + Offset;
    // A target outside the file leaves the position alone, and the unchanged position is the
    // answer. With size 100 and position 40, moving on by 70 gives target 110 and returns 40,
    // while -10 from the end moves to 90.
    if (target >= 0 && target < size) Context.Position = static_cast<uint64_t>(target);
    return static_cast<int64_t>(Context.Position);
}

}  // namespace rec
