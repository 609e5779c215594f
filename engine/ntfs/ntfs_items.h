// The items of NTFS drives: folders read from their index, files read from
// their data attribute (or from consecutive clusters when no record is known),
// the read-only stream over a file, and the making of items from MFT records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "engine/model/custom_item.h"
#include "engine/ntfs/ntfs_structures.h"
#include "foundation/stream.h"

namespace rec {

class TFolderWalk;
class TNTFSdrive;
class TStatusDialog;

inline constexpr int MaxBTreeDepth = 16;

class TNTFSDirectory : public TCustomDirectory {
public:
    TNTFSDirectory() { Condition = cndUnknown; }
    std::unique_ptr<TCustomItem> NewSame() const override { return std::make_unique<TNTFSDirectory>(); }
    std::string GetFileListLine() override;
    void AssignTo(TCustomItem& Target) override;
    // Attributes (u32), MFTfileRef and MFTsec (u64 each), then the folder record.
    bool LoadFromStream(TStream& Stream) override;
    bool SaveToStream(TStream& Stream) override;
    uint32_t SessionTypeCode() const override;
    void UpdateTreeItem(TTreeNode& Row) override;
    bool ForEachChild(const TChildCallback& Callback, void* Data) override;
    // The sector of its record when it was found so, else its record number.
    uint64_t FolderKey() const override;
    int CompareChildren(TCustomItem& A, TCustomItem& B, int Column) override;
    void ReadChildren() override;
    void AddToPath(const std::string& Name, std::unique_ptr<TCustomItem> Item) override;
    // The sector of its record when it was found so, else its record number.

    // Callback(record number, record or empty, file name) for each entry of the
    // folder's index; False from it ends the walk.
    using TEntryCallback = std::function<bool(uint64_t Number, TBytes Record, const TFileNameValue& Name)>;
    void ForEachNTFSDirEntry(const TEntryCallback& Callback, bool ReadRecords);
    bool ForEachNTFSNonRootDirEntry(const TEntryCallback& Callback, TBytes Record, int Level, bool ReadRecords,
                                    uint64_t Vcn, const TNtfsAttr& IndexAllocation, std::vector<uint8_t>& Ext,
                                    std::unordered_set<uint64_t>& Visited);

    TNTFSdrive* NtfsDrive() const;

    uint32_t Attributes = FILE_ATTRIBUTE_DIRECTORY_NTFS;
    uint64_t MFTfileRef = 0;
    uint64_t MFTsec = 0;

    static constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY_NTFS = 16;

private:
    bool ForEachChildAt(const TChildCallback& Callback, void* Data, int Level, TFolderWalk& Walk);
};

struct NTFSReadContext {
    uint64_t MFTfileRef = 0;
    uint64_t MFTsec = 0;
    uint64_t RawClus = 0;
    uint64_t Position = 0;
    uint64_t Size = 0;
};

class TNTFSFile : public TCustomFile {
public:
    TNTFSFile() { Condition = cndUnknown; }
    std::unique_ptr<TCustomItem> NewSame() const override { return std::make_unique<TNTFSFile>(); }
    std::string GetFileListLine() override;
    void AssignTo(TCustomItem& Target) override;
    // The file record, then Attributes (u32), MFTfileRef, MFTsec and RawClus (u64 each).
    bool LoadFromStream(TStream& Stream) override;
    bool SaveToStream(TStream& Stream) override;
    uint32_t SessionTypeCode() const override;
    void UpdateTreeItem(TTreeNode& Row) override;
    std::unique_ptr<TStream> CreateStream(bool Quiet) override;
    bool SaveTo(const std::string& TargetFolder) override;
    bool SaveToEncrypted(const std::string& TargetFolder);

    TNTFSdrive* NtfsDrive() const;

    uint32_t Attributes = 128;
    uint64_t MFTfileRef = 0;
    uint64_t MFTsec = 0;
    uint64_t RawClus = 0;
};

bool ReadRecordOfFile(TNTFSFile& File, uint8_t* Buffer);
bool InitReadContext(TNTFSFile& File, NTFSReadContext& Context);
bool ReadFromRecord(TNTFSFile& File, NTFSReadContext& Context, uint64_t Count, bool Decompress, uint64_t& BytesRead,
                    uint64_t BufferSize, uint8_t* Buffer);
bool ReadFromClusters(TNTFSFile& File, NTFSReadContext& Context, uint64_t Count, uint64_t& BytesRead,
                      uint64_t BufferSize, uint8_t* Buffer);
bool SeekContext(NTFSReadContext& Context, uint64_t Position);

class TNTFSStream : public TStream {
public:
    explicit TNTFSStream(TNTFSFile& File);
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t) override {}

private:
    TNTFSFile& FFile;
    NTFSReadContext FContext;
};

// The record's file name to show: Win32 first, then POSIX, then DOS.
bool FindBestFileName(TBytes Record, TFileNameValue& Out);
// The record's file name of Key's namespace, name and parent (one link of several).
bool FindFileNameLike(TBytes Record, const TFileNameValue& Key, TFileNameValue& Out);
bool FindAttributeFileNameByType(TBytes Record, uint8_t Namespace, TFileNameValue& Out);
// Makes the item that FileName describes (with the record when given) and
// appends it to Folder's children.
bool AddChildFromRecord(TCustomDirectory& Folder, const TFileNameValue& FileName, bool Deleted, TBytes Record,
                        uint64_t Number);
// A record's 64-bit FILETIME as local DOS date and time (0, 0 when out of range).
void FileTimeToDos(uint64_t FileTime, uint16_t& Date, uint16_t& Time);
// A DOS date and time in the current language's date order.
std::string DateText(uint16_t Time, uint16_t Date);
// The content-list row of an NTFS item; files pass their size text.
void FillNtfsRow(TCustomItem& Item, TTreeNode& Row, uint64_t Ref, const std::string* SizeText);
// The name an item gets from a file-name value.
std::string ItemNameFromFileName(const TFileNameValue& FileName);

}  // namespace rec
