// Files found by their content: the raw drive a device scan adds ("RawFS"),
// its folders (the five top folders and one per file type), the found file
// (a run of sectors from a start sector with a byte length) and a read-only
// stream over it. Raw files also live below "Other Lost" of other drives and
// then read through that drive's ReadSec.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/model/custom_drive.h"
#include "engine/model/custom_item.h"

namespace rec {

class TRawFile;

class TRawdrive : public TCustomDrive {
public:
    ~TRawdrive() override = default;

    std::string GetFileSystemName() override { return "RawFS"; }
    std::string GetFileListHeader() override;
    // False for an unreadable drive and for sectors beyond the device's end;
    // otherwise the device's sectors from PartOfs + LBA.
    bool ReadSec(uint32_t Count, void* Buffer, bool ShowDialog, uint64_t LBA) override;
    bool MountDrive(bool Silent, bool Strict) override;
    // The files were found by a device scan already: a message, False.
    bool FindLostData() override;
    void AddDriveToTreeLeft() override;
    void AddTreeHeaderSections(TTreeView& Tree) override;
    void CreateRootItems() override;
    std::unique_ptr<TCustomItem> NewSessionItem(uint32_t Code) override;
};

class TRawDirectory : public TCustomDirectory {
public:
    std::unique_ptr<TCustomItem> NewSame() const override { return std::make_unique<TRawDirectory>(); }
    std::string GetFileListLine() override;
    void UpdateTreeItem(TTreeNode& Row) override;
    bool ForEachChild(const TChildCallback& Callback, void* Data) override;
    int CompareChildren(TCustomItem& A, TCustomItem& B, int Column) override;
    // Raw folders always hold their list: an empty, successful read.
    void ReadChildren() override { EnsureChildren(); }
    void AddToPath(const std::string& Name, std::unique_ptr<TCustomItem> Item) override;
    uint32_t SessionTypeCode() const override;

private:
    bool ForEachAt(const TChildCallback& Callback, void* Data, int Level);
};

// One read along a raw file.
struct TRawReadContext {
    uint64_t StartSector = 0;
    uint64_t Position = 0;
    uint64_t Size = 0;
};

class TRawFile : public TCustomFile {
public:
    std::unique_ptr<TCustomItem> NewSame() const override { return std::make_unique<TRawFile>(); }
    void AssignTo(TCustomItem& Target) override;
    std::string GetFileListLine() override;
    void UpdateTreeItem(TTreeNode& Row) override;
    std::unique_ptr<TStream> CreateStream(bool Quiet) override;
    // Writes the Size bytes from StartSector on into TargetFolder + the name;
    // True only when all of them were written.
    bool SaveTo(const std::string& TargetFolder) override;
    // The file record, StartSector (u64) and Extension.
    bool LoadFromStream(TStream& Stream) override;
    bool SaveToStream(TStream& Stream) override;
    uint32_t SessionTypeCode() const override;

    // Reads up to Count bytes at Context.Position into Buffer through the
    // drive's ReadSec. At or past the end nothing is read (True at the end
    // itself). False when a sector could not be read; BytesRead tells how
    // many bytes came before.
    bool ReadRawChunk(TRawReadContext& Context, uint64_t Count, uint8_t* Buffer, uint64_t& BytesRead);
    // The sector size of the file's device; 0 when it has none.
    uint32_t SectorSize() const;

    uint64_t StartSector = 0;
    std::string Extension;
};

class TRawStream : public TStream {
public:
    explicit TRawStream(TRawFile* AFile);
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void*, int64_t) override { return 0; }
    // Moves only to targets below the size; Seek(0, soEnd) answers the size.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t) override {}

    TRawFile* File;  // not owned
    TRawReadContext Context;
};

// A raw file or raw folder for the child type codes of session files (7 and
// 8); null for other codes. The drives that hold raw finds below their
// "Other Lost" answer these codes with it.
std::unique_ptr<TCustomItem> NewRawSessionItem(uint32_t Code);

// The type folder Extension below Target, made as a raw folder when missing;
// Item goes into it.
void AddToTypeFolder(TCustomDirectory& Target, const std::string& Extension, std::unique_ptr<TCustomItem> Item);

}  // namespace rec
