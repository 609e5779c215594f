/*
 * Turns NTFS index entries and MFT records into the items of a folder tree and shows folders as
 * rows and list lines. A folder reads its own record, walks its $I30 index from the root node down
 * through the index blocks and hands the file names to a callback; ReadChildren makes items from
 * them through AddChildFromRecord. Sizes and dates come from the record where one is given, else
 * from the index key. A folder without a kept child list is read for the length of a walk and
 * emptied afterwards. Attributes are views into record buffers, so a buffer has to outlive what
 * was found in it.
 */
#include "engine/ntfs/ntfs_items.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "engine/dialogs/main_form_services.h"
#include "engine/model/folder_walk.h"
#include "engine/model/model_records.h"
#include "engine/model/tree_view.h"
#include "engine/ntfs/ntfs_drive.h"
#include "foundation/debug_box.h"
#include "foundation/dos_date.h"
#include "foundation/format.h"
#include "foundation/helpers.h"
#include "foundation/translation.h"

namespace rec {

namespace {

std::string TypeNameOf(const std::string& Name, uint32_t Attr) {
    std::string t;
    GetFileTypeName(Name, Attr, t);
    return t;
}

// Compares with < and > instead of subtracting, so 64-bit sizes cannot overflow and strings work
// as well.
template <typename T>
int Sign(T A, T B) {
    return A < B ? -1 : (A > B ? 1 : 0);
}

}  // namespace

// Falls back to date format 1 while no translation is loaded.
std::string DateText(uint16_t Time, uint16_t Date) {
    return FormatDosDateTime(Time, Date, Translation ? Translation->CurrentLanguage.fsDateFormat : 1);
}

// A null SizeText stands for a folder: the size cell and the condition cell are then left as they
// are.
void FillNtfsRow(TCustomItem& Item, TTreeNode& Row, uint64_t Ref, const std::string* SizeText) {
    std::string typeName;
    // Filled by GetIconAndType on the next line and shown in cell 5, so the icon has to be set
    // first.
    Row.SetImageIndex(GetIconAndType(Item, typeName));
    Row.SetData(&Item);
    Row.SetCell(0, Item.GetName());
    if (SizeText) Row.SetCell(1, *SizeText);
    Row.SetCell(2, DateText(Item.WriteTime, Item.WriteDate));
    Row.SetCell(3, Format("%d", Ref));
    if (SizeText && Item.IsDeleted()) Row.SetCell(4, ConditionText(Item.Condition));
    Row.SetCell(5, typeName);
    Row.SetCell(6, DateText(Item.AccessTime, Item.AccessDate));
    Row.SetCell(7, DateText(Item.CreateTime, Item.CreateDate));
    Row.SetCell(8, Item.GetLocation());
}

// FILETIME counts 100 ns steps from 1601, the C library counts seconds from 1970.
// 116444736000000000 / 10000000 is 11644473600 seconds, which less EpochDiff gives 0, the start of
// 1970 in UTC.
void FileTimeToDos(uint64_t FileTime, uint16_t& Date, uint16_t& Time) {
    Date = 0;
    Time = 0;
    constexpr uint64_t EpochDiff = 11644473600ull;
    const uint64_t seconds = FileTime / 10000000ull;
    // An earlier time would wrap around in the unsigned subtraction below; it stays 0, 0.
    if (seconds < EpochDiff) return;
    struct tm lt{};
    if (!CachedLocalTime(static_cast<int64_t>(seconds - EpochDiff), lt)) return;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
    if (!MakeDosDateTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, Date, Time)) {
        // Clears whatever a failed conversion may have left in the outputs, so that callers see
        // either a full date and time or 0, 0.
        Date = 0;
        Time = 0;
    }
}

// Names on the disk may hold characters that a Windows file name may not, so the item's name can
// differ from FileName.Name. Comparisons with other records have to use the raw name.
std::string ItemNameFromFileName(const TFileNameValue& FileName) {
    std::string name = NameToUtf8(FileName.Name);
    ReplaceInvalidFileNameChars(name);
    return name;
}

// Takes the first name of the wanted namespace: the callback returns true to go on and false to
// stop. A damaged name attribute is logged and passed over, and Out is written on a match alone.
bool FindAttributeFileNameByType(TBytes Record, uint8_t Namespace, TFileNameValue& Out) {
    bool found = false;
    ForEachAttribute(Record, [&](const TNtfsAttr& a) {
        if (a.Type() != AttrFileName) return true;
        TFileNameValue v;
        if (!a.ValueInsideRecord() || !ParseFileName(a.Value(), v)) {
            DebugLog("TNTFSdrive.FindAttributeFileNameByType: memory-error", 1);
            return true;
        }
        if (v.Namespace != Namespace) return true;
        Out = std::move(v);
        found = true;
        return false;
    });
    return found;
}

// The parent is compared too, because hard links can carry the same name in different folders.
bool FindFileNameLike(TBytes Record, const TFileNameValue& Key, TFileNameValue& Out) {
    bool found = false;
    ForEachAttribute(Record, [&](const TNtfsAttr& a) {
        TFileNameValue v;
        if (a.Type() != AttrFileName || !a.ValueInsideRecord() || !ParseFileName(a.Value(), v)) return true;
        if (v.Namespace != Key.Namespace || v.Name != Key.Name || v.ParentRef != Key.ParentRef) return true;
        Out = std::move(v);
        found = true;
        return false;
    });
    return found;
}

// A Win32 name ends the search at once. The first POSIX and the first DOS name are put aside on
// the way, as a better one may still follow in the record; Out stays untouched when there is no
// usable name.
bool FindBestFileName(TBytes Record, TFileNameValue& Out) {
    TFileNameValue posix, dos;
    bool havePosix = false, haveDos = false, haveWin32 = false;
    ForEachAttribute(Record, [&](const TNtfsAttr& a) {
        if (a.Type() != AttrFileName) return true;
        TFileNameValue v;
        // The fixed part of a file-name value takes 66 bytes, so 68 is the least that holds one
        // UTF-16 character.
        if (!a.ValueInsideRecord() || a.ValueLength() < 68 || !ParseFileName(a.Value(), v)) return true;
        if (v.Namespace == NamespaceWin32 || v.Namespace == NamespaceWin32AndDos) {
            Out = std::move(v);
            haveWin32 = true;
            return false;
        }
        // A name written by a system that keeps names in the POSIX namespace only
        // is the file's one long name.
        if (v.Namespace == NamespacePosix && !havePosix) {
            posix = std::move(v);
            havePosix = true;
        } else if (v.Namespace == NamespaceDos && !haveDos) {
            dos = std::move(v);
            haveDos = true;
        }
        return true;
    });
    if (haveWin32) return true;
    if (havePosix) {
        Out = std::move(posix);
        return true;
    }
    if (haveDos) {
        Out = std::move(dos);
        return true;
    }
    return false;
}

// With an empty Record, or a folder whose drive is not an NTFS drive, the size, dates and
// attributes are taken from FileName. The new item goes to the end of the child list, where
// FindLostData picks it up to add the sector.
bool AddChildFromRecord(TCustomDirectory& Folder, const TFileNameValue& FileName, bool Deleted, TBytes Record,
                        uint64_t Number) {
    auto* drive = dynamic_cast<TNTFSdrive*>(Folder.Drive);
    // The data attribute may point into this buffer, so it is declared out here and lives until
    // the condition is worked out.
    TRecordBuffer ext;
    TNtfsAttr data;
    TStandardInformation si;
    bool haveSi = false;
    if (!Record.empty() && drive) {
        // The record's own data attribute, else (through the attribute list) an extension's.
        data = FindAttributeInRecord(Record, AttrData, 0, u"");
        // A data attribute split over several records keeps its sizes in the piece that starts at
        // VCN 0; a later piece found in this record is no use for them.
        if (!data || !data.HoldsVcn(0)) {
            ext = drive->NewRecordBuffer();
            data = drive->FindAttribute(Record, AttrData, 0, 0, ext, 0, u"");
        }
        const TNtfsAttr s = FindAttributeInRecord(Record, AttrStandardInformation, 0, u"");
        haveSi = s && ParseStandardInformation(s.Value(), si);
    }
    std::unique_ptr<TCustomItem> item;
    TNTFSFile* file = nullptr;
    if (FileName.IsDirectory()) {
        auto d = std::make_unique<TNTFSDirectory>();
        d->MFTfileRef = Number;
        d->Attributes = FileName.Flags;
        d->Expanded = 0;
        item = std::move(d);
    } else {
        auto f = std::make_unique<TNTFSFile>();
        f->MFTfileRef = Number;
        // Standard information comes first, then the flags in the name, and 128 (a normal file)
        // when the name has none.
        uint32_t attr = haveSi ? si.FileAttributes : (FileName.Flags ? FileName.Flags : 128);
        // The data attribute's own flags are added as Windows attribute bits: 0x20 on a compressed
        // file becomes 0x820.
        if (data && (data.Flags() & AttrFlagCompressed)) attr |= 0x800;
        if (data && (data.Flags() & AttrFlagEncrypted)) attr |= 0x4000;
        f->Attributes = attr;
        f->Size = data ? AttrDataSize(data) : FileName.RealSize;
        // Moving the owner does not move the object, so this pointer stays good for the EFS test
        // below.
        file = f.get();
        item = std::move(f);
    }
    item->Drive = Folder.Drive;
    item->SetName(ItemNameFromFileName(FileName));
    // The times in a file name can lag behind those in the standard information, so they are the
    // second choice. All three dates come from the same source.
    FileTimeToDos(haveSi ? si.CreationTime : FileName.CreationTime, item->CreateDate, item->CreateTime);
    FileTimeToDos(haveSi ? si.ModificationTime : FileName.ModificationTime, item->WriteDate, item->WriteTime);
    FileTimeToDos(haveSi ? si.AccessTime : FileName.AccessTime, item->AccessDate, item->AccessTime);
    if (Deleted) {
        item->Flags |= ifDeleted;
        if (item->AsFile() && drive) item->Condition = drive->CalcCondition(data);
    }
    if (file && !Record.empty()) {
        // An EFS stream with content marks the file as encrypted even when the data attribute was
        // not found or lacks the flag.
        const TNtfsAttr efs = FindAttributeInRecord(Record, AttrLoggedUtilityStream, 0, NameEfs);
        if (efs && AttrDataSize(efs) > 0) file->Attributes |= 0x4000;
    }
    Folder.AddChild(std::move(item));
    return true;
}

// ---- TNTFSDirectory

TNTFSdrive* TNTFSDirectory::NtfsDrive() const { return dynamic_cast<TNTFSdrive*>(Drive); }

// A target of another class gets what the base class copies and nothing more.
void TNTFSDirectory::AssignTo(TCustomItem& Target) {
    TCustomDirectory::AssignTo(Target);
    if (auto* d = dynamic_cast<TNTFSDirectory*>(&Target)) {
        d->Attributes = Attributes;
        d->WriteDate = WriteDate;
        d->WriteTime = WriteTime;
        d->MFTfileRef = MFTfileRef;
        d->MFTsec = MFTsec;
    }
}

// Visits the index in key order: the block below an entry holds smaller names and is walked before
// the entry itself. Nothing is reported to the caller when the record or the index root cannot be
// read; the callback is then not run.
void TNTFSDirectory::ForEachNTFSDirEntry(const TEntryCallback& Callback, bool ReadRecords) {
    TNTFSdrive* drive = NtfsDrive();
    if (!drive || drive->BytesPerFileRecord == 0) return;
    TRecordBuffer rec = drive->NewRecordBuffer();
    // A folder found outside the MFT is known by the sector of its record, which therefore goes
    // before the number.
    const bool read = MFTsec != 0 ? drive->ReadRecordAt(MFTsec, rec.data()) : drive->ReadFileRecord(MFTfileRef, rec.data(), 0);
    if (!read) return;
    TRecordBuffer ext = drive->NewRecordBuffer();
    TNtfsAttr root = drive->FindAttribute(rec, AttrIndexRoot, 0, 0, ext, 0, NameI30);
    if (!root) {
        DebugLogF(1, "TNTFSdirectory.ForEachNTFSDirEntry: No index root found! (directory name: %s, MFTfileRef: %d)",
                  GetName(), MFTfileRef);
        return;
    }
    // Keep the root where later reads cannot overwrite it.
    TRecordBuffer rootHome(root.Record.begin(), root.Record.end());
    root.Record = rootHome;
    // Taken after the switch to rootHome, so that it views the copy and not the buffers that are
    // reused below.
    const TBytes value = root.Value();
    // 16 bytes of index root header and 16 of node header; the fields read at 16 and 28 lie within
    // them.
    if (value.size() < 32) {
        DebugLog("TNTFSdirectory.ForEachNTFSDirEntry: index root error 2", 1);
        return;
    }
    TNtfsAttr alloc;
    TRecordBuffer allocHome;
    // The flag 12 bytes into the node header (16 + 12 = 28) says that the index goes on in blocks
    // outside the record.
    if (LoadU32(value, 28) == 1) {
        TRecordBuffer ext2 = drive->NewRecordBuffer();
        alloc = drive->FindAttribute(rec, AttrIndexAllocation, 0, 0, ext2, 0, NameI30);
        if (!alloc) {
            DebugLogF(1, "TNTFSdirectory.ForEachNTFSDirEntry: No index allocation found! (directory name: %s, MFTfileRef: %d)",
                      GetName(), MFTfileRef);
            return;
        }
        // ext2 ends with this block, while the attribute is needed for the whole walk.
        allocHome.assign(alloc.Record.begin(), alloc.Record.end());
        alloc.Record = allocHome;
    }
    std::unordered_set<uint64_t> visited;
    // Entries are bounded by the record that holds the root, as the last ones
    // are shorter than the smallest entry with a key.
    uint64_t off = uint64_t(root.Offset) + root.ValueOffset() + 16 + uint64_t(LoadU32(value, 16));
    TIndexEntry e;
    // off counts from the start of the record copy: a root attribute at 256 with its value at 32
    // and a first-entry offset of 16 starts at 256 + 32 + 16 + 16 = 320.
    while (ParseIndexEntry(rootHome, off, e)) {
        const bool last = (e.Flags & IndexEntryLast) != 0;
        // The last entry has no key but may still lead to a block, so this comes before the test
        // for last.
        if ((e.Flags & IndexEntrySubNode) &&
            !ForEachNTFSNonRootDirEntry(Callback, rec, 0, ReadRecords, e.SubNodeVcn, alloc, ext, visited))
            return;
        if (!last) {
            TFileNameValue name;
            if (ParseFileName(e.Key, name) && !Callback(e.RecordNumber(), {}, name)) return;
        }
        if (last || e.FileRef == 0) return;
        off += e.Length;
    }
}

// Walks one index block and the blocks below it. False ends the whole walk; a block that cannot be
// read or lacks its signature returns true, so that its neighbours are still visited. Record stays
// the folder's own record at every level, as the index allocation is read through it.
bool TNTFSDirectory::ForEachNTFSNonRootDirEntry(const TEntryCallback& Callback, TBytes Record, int Level,
                                                bool ReadRecords, uint64_t Vcn, const TNtfsAttr& IndexAllocation,
                                                std::vector<uint8_t>& Ext, std::unordered_set<uint64_t>& Visited) {
    // The root calls with level 0, so levels 0 to 16 are walked and 17 is refused.
    if (Level > MaxBTreeDepth) {
        DebugLog("TNTFSdirectory.ForEachNTFSNonRootDirEntry: ERROR: reclevel>MaxBTreeDepth", 1);
        return true;
    }
    TNTFSdrive* drive = NtfsDrive();
    if (!drive || !IndexAllocation || drive->BytesPerIndexBlock == 0) return true;
    // A block met twice (a cycle in a damaged tree) is walked once.
    if (!Visited.insert(Vcn).second) return true;
    const uint32_t blockBytes = drive->BytesPerIndexBlock;
    // The cluster-wise read below fills ClusPerIndexBlock whole clusters, which can be more than
    // one index block.
    std::vector<uint8_t> block(std::max<uint64_t>(blockBytes, uint64_t(drive->ClusPerIndexBlock) * drive->BytesPerCluster));
    bool read;
    if (blockBytes < drive->BytesPerCluster) {
        // Blocks smaller than a cluster are counted in 512-byte units.
        if (Vcn > UINT64_MAX / 512) return true;
        // VCN 8 is byte 4096 here, the second block where blocks have 4096 bytes. A short read
        // counts as a failure.
        read = drive->BlockReadAttribute(Record, IndexAllocation, false, false, blockBytes, Vcn * 512, block.size(),
                                         block.data()) == blockBytes;
    } else {
        read = drive->ReadExternalAttribute(Record, IndexAllocation, 0, false, Ext, block.size(), block.data(),
                                            drive->ClusPerIndexBlock, Vcn);
    }
    if (!read || !HasSignature(block, "INDX")) return true;
    // NTFS replaces the last two bytes of each sector of a block when writing it. They must be put
    // back before parsing, or entries that cross a sector end would be read wrongly.
    ApplyFixups(block, blockBytes);
    const TBytes b(block.data(), blockBytes);
    if (SubSpan(b, IndexNodeHeaderOffset, 16).empty()) {
        DebugLog("TNTFSdirectory.ForEachNTFSNonRootDirEntry: Error: dirIdx out of IdxBlock", 1);
        return false;
    }
    // The offset of the first entry is stored relative to the node header, not to the block.
    uint64_t off = IndexNodeHeaderOffset + uint64_t(LoadU32(b, IndexNodeHeaderOffset));
    TIndexEntry e;
    // Made on first use and then reused for the entries of this block; each level has its own, so
    // deeper blocks do not disturb it.
    TRecordBuffer rec;
    while (ParseIndexEntry(b, off, e)) {
        const bool last = (e.Flags & IndexEntryLast) != 0;
        if ((e.Flags & IndexEntrySubNode) &&
            !ForEachNTFSNonRootDirEntry(Callback, Record, Level + 1, ReadRecords, e.SubNodeVcn, IndexAllocation, Ext,
                                        Visited))
            return false;
        if (!last) {
            TFileNameValue key;
            if (ParseFileName(e.Key, key)) {
                bool withRecord = false;
                if (ReadRecords) {
                    if (rec.empty()) rec = drive->NewRecordBuffer();
                    // The record's own name for this entry: of the key's namespace and,
                    // for a file with several links, the key's name.
                    TFileNameValue fromRecord;
                    if (drive->ReadFileRecord(e.RecordNumber(), rec.data(), 0)) {
                        withRecord = true;
                        if (FindFileNameLike(rec, key, fromRecord)) key = std::move(fromRecord);
                    }
                }
                // The record lies in rec, which the next entry overwrites, so the callback has to
                // finish with it before returning. When the record could not be read, the callback
                // still gets the key.
                if (!Callback(e.RecordNumber(), withRecord ? TBytes(rec) : TBytes{}, key)) return false;
            }
        }
        if (last || e.FileRef == 0) break;
        off += e.Length;
    }
    return true;
}

void TNTFSDirectory::ReadChildren() {
    Children = std::make_unique<TItemList>();
    // An entry naming this folder or one above it would open the folder inside itself.
    std::unordered_set<uint64_t> above;
    // Bounds the climb, so that a loop in the parent links cannot hang it.
    int level = 0;
    for (const TCustomDirectory* p = this; p && level <= MaxDirDepth; p = p->Parent, ++level)
        if (const auto* d = dynamic_cast<const TNTFSDirectory*>(p)) above.insert(d->MFTfileRef);
    bool logged = false;
    ForEachNTFSDirEntry(
        [&](uint64_t Number, TBytes Record, const TFileNameValue& Name) {
            // Each file once: its Win32 name, or the POSIX one where that is its only long name.
            if (Number < 16 || Name.Namespace == NamespaceDos) return true;
            // Logged once per reading, however many such entries the index has.
            if (above.count(Number)) {
                if (!logged)
                    DebugLogF(1, "TNTFSdirectory.ReadChildren: an entry of %s names MFT %d, the folder itself or one "
                              "above it (bad directory); left out",
                              GetName(), Number);
                logged = true;
                return true;
            }
            AddChildFromRecord(*this, Name, false, Record, Number);
            return true;
        },
        true);
}

// Bit 63 tells the two kinds of place apart: sector 2048 gives 0x8000000000000800, record 2048
// gives 0x800, so equal numbers do not collide.
uint64_t TNTFSDirectory::FolderKey() const {
    if (MFTsec == 0 && MFTfileRef == 0) return TCustomDirectory::FolderKey();  // a made-up folder
    // Both kinds of place stay below the made-up keys.
    return MFTsec != 0 ? (uint64_t{1} << 63) | (MFTsec & ((uint64_t{1} << 62) - 1)) : MFTfileRef & ~(uint64_t{1} << 63);
}

bool TNTFSDirectory::ForEachChild(const TChildCallback& Callback, void* Data) {
    TFolderWalk walk("TNTFSdirectory.ForEachChild");
    // The starting folder is entered first, so an entry further down that leads back to it is not
    // read again.
    walk.Enter(FolderKey(), GetName());
    return ForEachChildAt(Callback, Data, 0, walk);
}

// Calls back for all direct children first and then goes into the subfolders. False from the
// callback ends the walk at every level.
bool TNTFSDirectory::ForEachChildAt(const TChildCallback& Callback, void* Data, int Level, TFolderWalk& Walk) {
    if (Level > MaxDirDepth) {
        DebugLog("TNTFSdirectory.ForEachChild: error! reclevel>maxdirdepth (bad directory)", 1);
        return true;
    }
    // Children read just for this walk are freed at its end, so a callback must not keep pointers
    // to them.
    const bool temporary = !Children;
    if (temporary) ReadChildren();
    bool result = true;
    for (auto& c : *Children) {
        ProcessMainFormMessages();
        if (!Callback(*c, Data)) {
            result = false;
            break;
        }
    }
    if (result && ChildFilter.Recursive) {
        for (auto& c : *Children) {
            auto* d = c->AsDirectory() ? dynamic_cast<TNTFSDirectory*>(c.get()) : nullptr;
            // A folder read from the disk is entered once per walk; one whose
            // children are kept is walked as kept, and its place counts as entered.
            if (!d) continue;
            const bool first = Walk.Enter(d->FolderKey(), d->GetName());
            if (!d->Children && !first) continue;
            if (!d->ForEachChildAt(Callback, Data, Level + 1, Walk)) {
                result = false;
                break;
            }
        }
    }
    // Reached after a stop as well, since the loops break instead of returning. A list that
    // existed before the walk is kept.
    if (temporary) {
        Clear();
        Children.reset();
    }
    return result;
}

// Column numbers are those of the cells in FillNtfsRow. Folders sort before files whatever the
// column.
int TNTFSDirectory::CompareChildren(TCustomItem& A, TCustomItem& B, int Column) {
    const bool da = A.IsDirectory(), db = B.IsDirectory();
    if (da && !db) return -1;
    if (db && !da) return 1;
    auto size = [](TCustomItem& I) -> int64_t {
        auto* f = dynamic_cast<TNTFSFile*>(&I);
        return f ? static_cast<int64_t>(f->Size) : 0;
    };
    auto ref = [](TCustomItem& I) -> int64_t {
        if (auto* f = dynamic_cast<TNTFSFile*>(&I)) return static_cast<int64_t>(f->MFTfileRef);
        if (auto* d = dynamic_cast<TNTFSDirectory*>(&I)) return static_cast<int64_t>(d->MFTfileRef);
        return 0;
    };
    switch (Column) {
        case 0: return Sign(A.GetName(), B.GetName());
        case 5: return Sign(TypeNameOf(A.GetName(), 128), TypeNameOf(B.GetName(), 128));
        case 8: return Sign(A.GetLocation(), B.GetLocation());
        case 1: return Sign(size(A), size(B));
        case 3: return Sign(ref(A), ref(B));
        case 4: return Sign<int64_t>(A.Condition, B.Condition);
        default: {
            // The date goes into the upper 16 bits: 1 January 2024 at midnight is 0x5821 and 0,
            // together 0x58210000. DOS dates run from year down to day, so comparing the numbers
            // compares the times.
            const uint32_t ka = (uint32_t(A.WriteDate) << 16) | A.WriteTime;
            const uint32_t kb = (uint32_t(B.WriteDate) << 16) | B.WriteTime;
            return Sign(ka, kb);
        }
    }
}

// When the name is missing or belongs to a file, a new folder is made for it. The child list owns
// that folder, and target merely points to it.
void TNTFSDirectory::AddToPath(const std::string& Name, std::unique_ptr<TCustomItem> Item) {
    TCustomDirectory* target = nullptr;
    if (TCustomItem* found = FindChildByName(Name, true, 0)) target = found->AsDirectory();
    if (!target) {
        auto d = std::make_unique<TNTFSDirectory>();
        d->SetName(Name);
        d->Drive = Drive;
        // With a list of its own the folder counts as read; without one, a walk would try to load
        // it from the disk.
        d->EnsureChildren();
        target = static_cast<TCustomDirectory*>(AddChild(std::move(d)));
    }
    target->AddChild(std::move(Item));
}

// An exception is logged here and does not reach the caller; cells set before it keep their new
// text.
void TNTFSDirectory::UpdateTreeItem(TTreeNode& Row) {
    try {
        FillNtfsRow(*this, Row, MFTfileRef, nullptr);
    } catch (const std::exception& e) {
        DebugLogF(1, "TNTFSDirectory.UpdateTreeItem: EXCEPTION occured %s at address: %p", e.what(), nullptr);
    }
}

std::string TNTFSDirectory::GetFileListLine() {
    // A form such as %-20.20s both pads and cuts to 20 characters, which keeps the columns aligned
    // for long names. The size column stays blank for folders.
    return Format("%-20.20s  %-10s     %-16.16s  %15u  %-10.10s  %-20.20s  %-16.16s  %-16.16s", GetName(), "",
                  DateText(WriteTime, WriteDate), MFTfileRef, IsDeleted() ? ConditionText(Condition) : std::string(),
                  TypeNameOf(GetName(), FILE_ATTRIBUTE_DIRECTORY), DateText(AccessTime, AccessDate),
                  DateText(CreateTime, CreateDate));
}

}  // namespace rec
