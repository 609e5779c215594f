// The items of every file system: TCustomItem, the files (TCustomFile) and the
// folders (TCustomDirectory) that own their children. Text is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/model_records.h"
#include "foundation/stream.h"

namespace rec {

class TCustomDrive;
class TCustomDirectory;
class TCustomFile;
class TTreeView;
class TTreeNode;

class TCustomItem {
public:
    TCustomItem();
    virtual ~TCustomItem() = default;
    TCustomItem(const TCustomItem&) = delete;
    TCustomItem& operator=(const TCustomItem&) = delete;

    // A new, empty object of this item's class (for copies); null when the
    // class makes none.
    virtual std::unique_ptr<TCustomItem> NewSame() const { return nullptr; }
    virtual TCustomDirectory* AsDirectory() { return nullptr; }
    virtual TCustomFile* AsFile() { return nullptr; }
    bool IsDirectory() { return AsDirectory() != nullptr; }

    virtual std::string GetName() const { return FName; }
    virtual void SetName(const std::string& Value) { FName = Value; }
    virtual std::string GetLocation() const { return FLocation; }
    virtual void SetLocation(const std::string& Value) { FLocation = Value; }
    virtual std::string GetFileListLine() = 0;
    virtual void Assign(TCustomItem& Source) { Source.AssignTo(*this); }
    virtual void AssignTo(TCustomItem& Target);
    virtual bool Rename(const std::string& NewName);
    // The ancestors' names from the top down to the parent, joined by "\".
    virtual std::string GetPath(const TCustomItem* StopAt = nullptr) const;
    // The item's session record. LoadFromStream answers False when the record
    // does not start with the item magic (the item keeps its defaults and the
    // rest is not read); a short or inconsistent record raises EReadError, a
    // failed write EWriteError.
    virtual bool LoadFromStream(TStream& Stream);
    virtual bool SaveToStream(TStream& Stream);
    // The child type code of session files; 0: the item is not stored.
    virtual uint32_t SessionTypeCode() const { return 0; }
    virtual void UpdateTreeItem(TTreeNode& Row) = 0;

    bool IsDeleted() const { return (Flags & ifDeleted) != 0; }
    // The name as stored, before GetName's display changes.
    const std::string& StoredName() const { return FName; }

    uint16_t CreateTime = 0, CreateDate = 0;
    uint16_t WriteTime = 0, WriteDate = 0;
    uint16_t AccessTime = 0, AccessDate = 0;
    TCustomDrive* Drive = nullptr;
    uint32_t Flags = 0;
    TCustomDirectory* Parent = nullptr;
    uint32_t Condition = cndUnknown;

protected:
    std::string FName;
    std::string FLocation;
};

class TCustomFile : public TCustomItem {
public:
    TCustomFile* AsFile() override { return this; }
    void AssignTo(TCustomItem& Target) override;
    // The item record, then Size.
    bool LoadFromStream(TStream& Stream) override;
    bool SaveToStream(TStream& Stream) override;
    // With Flags bit 1 the size is bounded by the lost-file size options.
    virtual void SetSize(uint64_t Value);
    // A read-only stream over the file's data; null when the file system gives none.
    virtual std::unique_ptr<TStream> CreateStream(bool Quiet) = 0;
    // Writes the data to TargetFolder (ending with a separator) + GetName.
    virtual bool SaveTo(const std::string& TargetFolder) = 0;
    // The FAT copy check before a save: False for files without FAT copies;
    // else FATNo gets the copy the chain follows, Intact whether it checked
    // out and Copies the number of FAT copies.
    virtual bool SaveChainCheck(uint8_t& FATNo, bool& Intact, uint8_t& Copies) {
        (void)FATNo, (void)Intact, (void)Copies;
        return false;
    }
    // The bytes a save writes: Size, or less where the medium holds less for
    // the file. The saver's totals and free-space checks add these.
    virtual uint64_t SaveSize() { return Size; }
    // A copy under TargetFolder (for the found-files folder); returns it.
    TCustomItem* AddCopyOfFile(TCustomDirectory* TargetFolder, bool WithLocation);

    uint64_t Size = 0;
};

using TItemList = std::vector<std::unique_ptr<TCustomItem>>;
// Called per child by ForEachChild; False stops the walk.
using TChildCallback = std::function<bool(TCustomItem& Item, void* Data)>;

// The first key of folders without a place on a medium; the keys of places
// lie below it.
inline constexpr uint64_t MadeUpFolderKeys = uint64_t{3} << 62;

class TCustomDirectory : public TCustomItem {
public:
    TCustomDirectory();
    ~TCustomDirectory() override;
    TCustomDirectory* AsDirectory() override { return this; }
    // Copies the base fields and Expanded; never the children (each folder
    // owns its own list).
    void AssignTo(TCustomItem& Target) override;
    // The item record, Expanded, and each child with its type code. A folder
    // without children writes count 0 and keeps its list unread when loaded.
    bool LoadFromStream(TStream& Stream) override;
    bool SaveToStream(TStream& Stream) override;

    // Frees every child; the list stays.
    virtual void Clear();
    virtual bool ForEachChild(const TChildCallback& Callback, void* Data) = 0;
    // Where the folder lies on its medium: folders read from one place give one
    // key, so that a walk enters each once however many entries name it. Keys
    // of places lie below MadeUpFolderKeys. A folder without a place on a medium
    // (a made-up one) gives its own key from MadeUpFolderKeys up, never given
    // to another folder in this run, however many folders are freed and made.
    virtual uint64_t FolderKey() const { return FMadeUpKey; }
    virtual void PopulateTreeNode(TTreeView& Tree, TTreeNode* Node, bool Deep);
    // -1, 0 or 1.
    virtual int CompareChildren(TCustomItem& A, TCustomItem& B, int Column) = 0;
    virtual bool HasSubdirectories();
    virtual void SetExpanded(bool Value, bool Recursive);
    // A copy of this folder under NewParent (its children too when Recursive);
    // returns the copy, null when none was made.
    virtual TCustomDirectory* clone(TCustomDirectory* NewParent, bool Recursive, bool WithLocation);
    // The same copy without a parent (a drive's copy of a top folder).
    std::unique_ptr<TCustomDirectory> CloneTree(bool Recursive, bool WithLocation);
    virtual void DebugOutputChildren(bool Recursive);
    virtual bool IsInDeletedBranch();
    virtual bool SameChildren(TCustomDirectory& Other);
    virtual TCustomItem* FindChildByName(const std::string& Name, bool IsDirectory, uint64_t Size);
    virtual void ReadChildren() = 0;
    virtual void CountFilesAndDirs(uint32_t& Dirs, uint32_t& Files, bool Recursive);
    // Finds or makes the subfolder Name and moves Item into it.
    virtual void AddToPath(const std::string& Name, std::unique_ptr<TCustomItem> Item) = 0;
    virtual void Sort(bool Ascending, int Column);

    // Makes the child list when there is none.
    TItemList& EnsureChildren();
    // Appends Item (its Parent becomes this folder) and returns it.
    TCustomItem* AddChild(std::unique_ptr<TCustomItem> Item);
    bool ChildrenRead() const { return Children != nullptr; }
    size_t ChildCount() const { return Children ? Children->size() : 0; }

    // Absent: the children were not read yet.
    std::unique_ptr<TItemList> Children;
    uint8_t Expanded = 0;

private:
    const uint64_t FMadeUpKey;
    std::unique_ptr<TCustomDirectory> CopyAt(bool Recursive, bool WithLocation, int Level);
    void CountAt(uint32_t& Dirs, uint32_t& Files, bool Recursive, int Level);
    void SortRange(ptrdiff_t L, ptrdiff_t R, bool Ascending, int Column);
};

// The type name and picture index of an item as the lists show it.
int GetIconAndType(TCustomItem& Item, std::string& TypeName);

// The translated text of a condition code ("good", "poor", "fair", "unknown").
std::string ConditionText(uint32_t Condition);

}  // namespace rec
