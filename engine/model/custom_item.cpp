/*
 * Implements the tree of files and folders of a drive: a folder owns its items through Children,
 * and they point back to it and to their Drive. Folders save and load themselves by recursion,
 * each child record led by a type code from which the Drive makes the object. Copies are made with
 * NewSame and AssignTo and then attached with AddChild, which corrects Parent. A null Children
 * means the folder has not been read yet; PopulateTreeNode reads it on demand while filling the
 * tree view. MaxDirDepth bounds walks such as counting, copying and path building.
 */
#include "engine/model/custom_item.h"

#include <atomic>
#include <utility>

#include "engine/devices/device_services.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/model/custom_drive.h"
#include "engine/model/session_record.h"
#include "engine/model/tree_view.h"
#include "foundation/byte_helpers.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/shell_helpers.h"
#include "foundation/translation.h"

namespace rec {

TChildFilter ChildFilter;
TFindLostDataParams FindLostDataParams;

// ---- item ----

TCustomItem::TCustomItem() {
    SetName("");
    SetLocation("");
}

// Parent is copied along with the data, so the target names a folder that does not own it until
// AddChild sets the new one or CloneTree clears it.
void TCustomItem::AssignTo(TCustomItem& Target) {
    Target.CreateTime = CreateTime;
    Target.CreateDate = CreateDate;
    Target.WriteTime = WriteTime;
    Target.WriteDate = WriteDate;
    Target.AccessTime = AccessTime;
    Target.AccessDate = AccessDate;
    Target.Drive = Drive;
    Target.Flags = Flags;
    Target.SetName(GetName());
    Target.SetLocation(GetLocation());
    Target.Parent = Parent;
    Target.Condition = Condition;
}

bool TCustomItem::Rename(const std::string& NewName) {
    SetName(NewName);
    return true;
}

// Joins the names of the folders above the item, without the item itself and without StopAt. A
// file in B inside A gives A\B, or just B when StopAt is A. The chain is gathered from the inside
// out and then read backwards.
std::string TCustomItem::GetPath(const TCustomItem* StopAt) const {
    std::vector<const TCustomDirectory*> chain;
    for (const TCustomDirectory* p = Parent; p && p != StopAt && chain.size() <= MaxDirDepth; p = p->Parent)
        chain.push_back(p);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty()) path += '\\';
        path += (*it)->GetName();
    }
    return path;
}

bool TCustomItem::SaveToStream(TStream& Stream) {
    TRecordWriter w;
    w.U32(ItemRecordMagic);
    w.WriteTo(Stream);
    WriteSessionWide(Stream, FName);
    WriteSessionWide(Stream, FLocation);
    // Drive and Parent are not part of the record, so whoever loads the item has to set them. The
    // order here must match LoadFromStream.
    for (uint16_t v : {CreateTime, CreateDate, WriteTime, WriteDate, AccessTime, AccessDate}) w.U16(v);
    w.U32(Flags);
    w.U32(Condition);
    w.WriteTo(Stream);
    return true;
}

bool TCustomItem::LoadFromStream(TStream& Stream) {
    TRecordReader r(Stream);
    const uint32_t magic = r.U32();
    if (magic != ItemRecordMagic) {
        DebugLogF(1, "TCustomItem.LoadFromStream: bad item record %x at position %d", magic, Stream.Position() - 4);
        return false;
    }
    SetName(ReadSessionWide(Stream, "item name"));
    SetLocation(ReadSessionWide(Stream, "item location"));
    for (uint16_t* v : {&CreateTime, &CreateDate, &WriteTime, &WriteDate, &AccessTime, &AccessDate}) *v = r.U16();
    Flags = r.U32();
    Condition = r.U32();
    return true;
}

// ---- file ----

void TCustomFile::AssignTo(TCustomItem& Target) {
    TCustomItem::AssignTo(Target);
    if (TCustomFile* f = Target.AsFile()) f->Size = Size;
}

bool TCustomFile::SaveToStream(TStream& Stream) {
    TCustomItem::SaveToStream(Stream);
    TRecordWriter w;
    w.U64(Size);
    w.WriteTo(Stream);
    return true;
}

bool TCustomFile::LoadFromStream(TStream& Stream) {
    if (!TCustomItem::LoadFromStream(Stream)) return false;
    // Goes straight into Size, so a stored lost file is not clamped again by the present limits of
    // SetSize.
    Size = TRecordReader(Stream).U64();
    return true;
}

void TCustomFile::SetSize(uint64_t Value) {
    // ifLost has to be in Flags before the call, or the limits do not apply. With both on, a
    // minimum of 100 and a maximum of 50 turn 80 into 50 and then into 100; a bound of zero or
    // less counts as 0.
    if (Flags & ifLost) {
        const TOptions& o = DeviceOptions();
        // Each bound has its own switch; the minimum applies after the maximum.
        const uint64_t maxSize = o.LostMaxSize > 0 ? static_cast<uint64_t>(o.LostMaxSize) : 0;
        if (o.limitLostMaxSize && Value > maxSize) Value = maxSize;
        const uint64_t minSize = o.LostMinSize > 0 ? static_cast<uint64_t>(o.LostMinSize) : 0;
        if (o.limitLostMinSize && Value < minSize) Value = minSize;
    }
    Size = Value;
}

TCustomItem* TCustomFile::AddCopyOfFile(TCustomDirectory* TargetFolder, bool WithLocation) {
    if (!TargetFolder) return nullptr;
    std::unique_ptr<TCustomItem> copy = NewSame();
    if (!copy) return nullptr;
    AssignTo(*copy);
    // Has to follow AssignTo, which would overwrite it with the old location. The path is that of
    // the source's folder, not of the target.
    if (WithLocation) copy->SetLocation(GetPath());
    return TargetFolder->AddChild(std::move(copy));
}

// ---- folder ----

namespace {

// The next made-up folder key of the run; keys count up from MadeUpFolderKeys
// and are never given twice.
std::atomic<uint64_t> NextMadeUpKey{MadeUpFolderKeys};

// The folders above Folder, counted up to MaxDirDepth + 1. The walks enter
// folders down to depth MaxDirDepth (the top folder lies at 0), so the
// deepest folder they list, unentered, lies at MaxDirDepth + 1.
int FolderDepth(const TCustomDirectory& Folder) {
    int depth = 0;
    for (const TCustomDirectory* p = Folder.Parent; p && depth <= MaxDirDepth; p = p->Parent) ++depth;
    return depth;
}

}  // namespace

// Relaxed order is enough: fetch_add alone makes each key unique, and no other data depends on it.
TCustomDirectory::TCustomDirectory() : FMadeUpKey(NextMadeUpKey.fetch_add(1, std::memory_order_relaxed)) {}

TCustomDirectory::~TCustomDirectory() = default;

void TCustomDirectory::AssignTo(TCustomItem& Target) {
    TCustomItem::AssignTo(Target);
    if (TCustomDirectory* d = Target.AsDirectory()) d->Expanded = Expanded;
}

bool TCustomDirectory::SaveToStream(TStream& Stream) {
    TCustomItem::SaveToStream(Stream);
    TRecordWriter w;
    w.U8(Expanded);
    // Counted in a pass of its own because the number precedes the children in the record; both
    // passes must skip the same items, or the reader would run past the end or stop short.
    uint32_t count = 0;
    // Below the depth the walks enter nothing is kept: what is written can be read.
    const bool tooDeep = Children && !Children->empty() && FolderDepth(*this) > MaxDirDepth;
    if (tooDeep)
        DebugLogF(1, "TCustomDirectory.SaveToStream: folder %s lies too deep; its %d items are not kept", FName,
                  Children->size());
    if (Children && !tooDeep)
        for (auto& c : *Children)
            if (c && c->SessionTypeCode() != 0) ++count;
    w.U32(count);
    w.WriteTo(Stream);
    if (!Children || tooDeep) return true;
    for (auto& c : *Children) {
        if (!c || c->SessionTypeCode() == 0) continue;
        w.U32(c->SessionTypeCode());
        w.WriteTo(Stream);
        c->SaveToStream(Stream);
        ProcessMainFormMessages();
    }
    return true;
}

bool TCustomDirectory::LoadFromStream(TStream& Stream) {
    if (!TCustomItem::LoadFromStream(Stream)) return false;
    TRecordReader r(Stream);
    Expanded = r.U8();
    const uint32_t count = r.U32();
    if (count > 0 && FolderDepth(*this) > MaxDirDepth) throw EReadError("session file: folders nested too deep");
    const uint64_t left = r.Remaining();
    if (count > left / MinChildRecordBytes)
        throw EReadError(Format("session file: %d children do not fit the %d bytes left", count, left));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t code = r.U32();
        std::unique_ptr<TCustomItem> child = Drive ? Drive->NewSessionItem(code) : nullptr;
        if (!child) {
            // The record's length is not known without its class: the rest of
            // this folder cannot be read.
            DebugLogF(1, "TCustomDirectory.LoadFromStream: unknown child type %d in folder %s", code, FName);
            return false;
        }
        // Both must be set before the child is read: a folder uses Drive to make its own children
        // and climbs Parent to measure its depth.
        child->Drive = Drive;
        child->Parent = this;
        const bool whole = child->LoadFromStream(Stream);
        // A child cut short is still added, so what was read of it stays in the tree; false then
        // travels up and ends each enclosing folder as well.
        AddChild(std::move(child));
        ProcessMainFormMessages();
        if (!whole) return false;
    }
    return true;
}

TItemList& TCustomDirectory::EnsureChildren() {
    if (!Children) Children = std::make_unique<TItemList>();
    return *Children;
}

// Takes ownership and returns a pointer that stays valid while the item is in the tree. Item must
// not be null, and its Drive is left as it was.
TCustomItem* TCustomDirectory::AddChild(std::unique_ptr<TCustomItem> Item) {
    TCustomItem* raw = Item.get();
    raw->Parent = this;
    EnsureChildren().push_back(std::move(Item));
    return raw;
}

// Destroys the items but keeps the empty list, so the folder still counts as read. Pointers to the
// items held elsewhere, as by tree nodes, are invalid afterwards.
void TCustomDirectory::Clear() {
    if (Children) Children->clear();
}

void TCustomDirectory::SetExpanded(bool Value, bool Recursive) {
    Expanded = Value ? 1 : 0;
    if (!Recursive || !Children) return;
    for (auto& c : *Children)
        if (TCustomDirectory* d = c->AsDirectory()) d->SetExpanded(Value, true);
}

bool TCustomDirectory::HasSubdirectories() {
    if (!Children) return false;
    for (auto& c : *Children)
        if (c->IsDirectory()) return true;
    return false;
}

void TCustomDirectory::CountFilesAndDirs(uint32_t& Dirs, uint32_t& Files, bool Recursive) {
    Dirs = 0;
    Files = 0;
    CountAt(Dirs, Files, Recursive, 0);
}

void TCustomDirectory::CountAt(uint32_t& Dirs, uint32_t& Files, bool Recursive, int Level) {
    if (!Children || Level >= MaxDirDepth) return;
    for (auto& c : *Children) {
        if (TCustomDirectory* d = c->AsDirectory()) {
            ++Dirs;
            if (Recursive) d->CountAt(Dirs, Files, true, Level + 1);
        } else {
            ++Files;
        }
    }
}

// True when this folder or one above it has ifDeleted, or when the topmost one is the drive's
// Deleted folder. A plain folder two levels below Deleted therefore counts as deleted without a
// flag of its own.
bool TCustomDirectory::IsInDeletedBranch() {
    const TCustomDirectory* p = this;
    for (int level = 0; p && level <= MaxDirDepth; ++level) {
        if (p->Flags & ifDeleted) return true;
        if (!p->Parent) return Drive && p == Drive->Deleted.get();
        p = p->Parent;
    }
    return false;
}

// Compares position by position, so the same names in another order differ. Only kind and name
// count, not size or deeper levels, and an unread folder differs from one read as empty.
bool TCustomDirectory::SameChildren(TCustomDirectory& Other) {
    if (!Children && !Other.Children) return true;
    if (!Children || !Other.Children) return false;
    if (Children->size() != Other.Children->size()) return false;
    for (size_t i = 0; i < Children->size(); ++i) {
        TCustomItem* a = (*Children)[i].get();
        TCustomItem* b = (*Other.Children)[i].get();
        if (!a && !b) continue;
        if (!a || !b) return false;
        if (a->IsDirectory() != b->IsDirectory() || a->GetName() != b->GetName()) return false;
    }
    return true;
}

TCustomItem* TCustomDirectory::FindChildByName(const std::string& Name, bool IsDirectory, uint64_t Size) {
    if (!Children) return nullptr;
    for (auto& c : *Children) {
        if (IsDirectory) {
            if (c->IsDirectory() && c->GetName() == Name) return c.get();
        } else if (TCustomFile* f = c->AsFile()) {
            if (f->Size == Size && f->GetName() == Name) return f;
        }
    }
    return nullptr;
}

TCustomDirectory* TCustomDirectory::clone(TCustomDirectory* NewParent, bool Recursive, bool WithLocation) {
    if (!NewParent) return nullptr;
    // The copy is complete before it is attached, so NewParent may even lie inside this folder
    // without the walk meeting its own output.
    std::unique_ptr<TCustomDirectory> copy = CopyAt(Recursive, WithLocation, 1);
    if (!copy) return nullptr;
    return static_cast<TCustomDirectory*>(NewParent->AddChild(std::move(copy)));
}

std::unique_ptr<TCustomDirectory> TCustomDirectory::CloneTree(bool Recursive, bool WithLocation) {
    std::unique_ptr<TCustomDirectory> copy = CopyAt(Recursive, WithLocation, 1);
    if (copy) copy->Parent = nullptr;
    return copy;
}

std::unique_ptr<TCustomDirectory> TCustomDirectory::CopyAt(bool Recursive, bool WithLocation, int Level) {
    if (Level > MaxDirDepth) {
        DebugLog("TCustomDirectory.clone: error! reclevel > maxdirdepth (invalid directory tree)", 1);
        return nullptr;
    }
    std::unique_ptr<TCustomItem> made = NewSame();
    if (!made || !made->AsDirectory()) return nullptr;
    std::unique_ptr<TCustomDirectory> copy(static_cast<TCustomDirectory*>(made.release()));
    AssignTo(*copy);
    if (WithLocation) copy->SetLocation(GetPath());
    if (Recursive && Children) {
        // Made even for an empty list, so a folder that was read as empty does not look unread in
        // the copy.
        copy->EnsureChildren();
        for (auto& c : *Children) {
            if (TCustomDirectory* d = c->AsDirectory()) {
                if (auto sub = d->CopyAt(true, WithLocation, Level + 1)) copy->AddChild(std::move(sub));
            } else if (TCustomFile* f = c->AsFile()) {
                f->AddCopyOfFile(copy.get(), WithLocation);
            }
        }
    }
    return copy;
}

void TCustomDirectory::DebugOutputChildren(bool Recursive) {
    std::vector<std::pair<TCustomDirectory*, int>> todo{{this, 0}};
    while (!todo.empty()) {
        auto [d, level] = todo.back();
        todo.pop_back();
        if (!d->Children) continue;
        for (auto& c : *d->Children) {
            if (TCustomDirectory* sub = c->AsDirectory()) {
                if (Recursive && level < MaxDirDepth) todo.emplace_back(sub, level + 1);
            } else {
                DebugLog("TCustomDirectory.DebugOutputChildren: " + c->GetName() + " " + c->GetLocation(), 1);
            }
        }
    }
}

// A Deep call fills Node and the level below it, and only such a call sets Expanded here. For
// nested folders A, B, C and D, the call for A adds nodes B and C; a later one for B finds C
// present, takes the other branch and adds D under it. A further call for the same folder returns
// at once while Expanded is set.
void TCustomDirectory::PopulateTreeNode(TTreeView& Tree, TTreeNode* Node, bool Deep) {
    if (Expanded || !Node) return;
    if (!Children) {
        // The filter is global and is rewritten before each read, or values from an earlier folder
        // would remain. The climb starts at Node itself, so DeletedNode counts as part of the
        // deleted branch.
        ChildFilter = {0, 1, 0};
        if (MainForm && MainForm->DeletedNode)
            for (TTreeNode* n = Node; n; n = n->GetParent())
                if (n == MainForm->DeletedNode) {
                    ChildFilter.FilterDeleted = 1;
                    break;
                }
        ReadChildren();
    }
    if (Node->Count() == 0) {
        if (Children) {
            for (auto& c : *Children) {
                TCustomDirectory* d = c->AsDirectory();
                if (!d) continue;
                std::string typeName;
                TTreeNode* n = Tree.AddChild(Node, d->GetName(), d);
                n->SetImageIndex(GetIconAndType(*d, typeName));
                ProcessMainFormMessages();
                if (Deep) d->PopulateTreeNode(Tree, n, false);
            }
        }
    } else if (Deep) {
        for (int i = 0; i < Node->Count(); ++i) {
            TTreeNode* n = Node->Item(i);
            if (!n || !n->Data()) continue;
            if (TCustomDirectory* d = n->Data()->AsDirectory()) d->PopulateTreeNode(Tree, n, false);
        }
    }
    if (Deep) Expanded = 1;
}

void TCustomDirectory::Sort(bool Ascending, int Column) {
    if (!Children || Children->size() < 2) return;
    SortRange(0, static_cast<ptrdiff_t>(Children->size()) - 1, Ascending, Column);
}

void TCustomDirectory::SortRange(ptrdiff_t L, ptrdiff_t R, bool Ascending, int Column) {
    TItemList& items = *Children;
    const auto cmp = [&](TCustomItem& a, TCustomItem& b) {
        // CompareChildren has to return exactly -1, 0 or 1: the scans below test for those values,
        // and any other number would pass as equal.
        const int r = CompareChildren(a, b, Column);
        return Ascending ? r : -r;
    };
    // Recurses into the smaller part and loops over the larger, so the depth
    // stays logarithmic.
    while (L < R) {
        // Signed indexes are needed because j can fall to -1 when the range starts at 0.
        ptrdiff_t i = L, j = R;
        // The pivot is held as a pointer to the item, not as a slot, since the swaps move the
        // owning pointers while the items stay in place.
        TCustomItem* pivot = items[static_cast<size_t>(L + (R - L) / 2)].get();
        do {
            while (i < R && cmp(*items[static_cast<size_t>(i)], *pivot) == -1) ++i;
            while (j > L && cmp(*items[static_cast<size_t>(j)], *pivot) == 1) --j;
            if (i <= j) {
                std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (j - L < R - i) {
            if (L < j) SortRange(L, j, Ascending, Column);
            L = i;
        } else {
            if (i < R) SortRange(i, R, Ascending, Column);
            R = j;
        }
    }
}

// ---- shared routines ----

int GetIconAndType(TCustomItem& Item, std::string& TypeName) {
    const bool folder = Item.IsDirectory();
    const uint32_t attr = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    const std::string name = Item.GetName();
    TypeName.clear();
    GetFileTypeName(name, attr, TypeName);
    if (DeviceOptions().UseSystemIcons) {
        const bool small = !(MainForm && MainForm->ViewStyle == 1);
        return GetSystemIconIndex(name, attr, small);
    }
    const bool deleted = Item.IsDeleted();
    if (folder) return deleted ? iiFolderDeleted : iiFolder;
    return deleted ? iiFileDeleted : iiFile;
}

std::string ConditionText(uint32_t Condition) {
    switch (Condition) {
        case cndGood: return TranslateText("good");
        case cndPoor: return TranslateText("poor");
        case cndFair: return TranslateText("fair");
        // Condition is loaded from session files without a check, so other values can arrive here.
        default: return TranslateText("unknown");
    }
}

}  // namespace rec
