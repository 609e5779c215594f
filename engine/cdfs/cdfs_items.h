// The items of CD/DVD drives: folders for sessions, tracks, volumes and ISO
// 9660 directories, files for ISO 9660 files and audio tracks, and a
// read-only stream over a file's sectors.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/cdfs/cdfs_structures.h"
#include "engine/model/custom_item.h"

namespace rec {

class TCDFSDrive;

// Item Flags bit of an audio track.
inline constexpr uint32_t ifAudioTrack = 0x04;

// Folder kinds below 0 (0 and more: the index of the folder's volume descriptor).
inline constexpr int32_t kindSession = -1;
inline constexpr int32_t kindTrack = -2;

class TCDFSDirectory : public TCustomDirectory {
public:
    std::unique_ptr<TCustomItem> NewSame() const override { return std::make_unique<TCDFSDirectory>(); }
    void AssignTo(TCustomItem& Target) override;
    std::string GetFileListLine() override;
    void UpdateTreeItem(TTreeNode& Row) override;
    bool ForEachChild(const TChildCallback& Callback, void* Data) override;
    int CompareChildren(TCustomItem& A, TCustomItem& B, int Column) override;
    // Reads the ISO directory at Extent (volume folders and directories only).
    void ReadChildren() override;
    void AddToPath(const std::string& Name, std::unique_ptr<TCustomItem> Item) override;
    // A volume folder or directory: its volume and Extent; a session or track
    // folder (made up from the table of contents): a key of its own.
    uint64_t FolderKey() const override;
    // RecordSector, RecordOffset, Extent, DataLength, then the folder record.
    bool LoadFromStream(TStream& Stream) override;
    bool SaveToStream(TStream& Stream) override;
    uint32_t SessionTypeCode() const override;

    TCDFSDrive* CDFSDrive() const;
    bool IsDataTrack() const { return Kind == kindTrack && (RecordOffset & 4) != 0; }

    uint32_t RecordSector = 0;  // descriptor sector (volume), start LBA (track)
    uint16_t RecordOffset = 0;  // TOC control byte (track), 0 (volume)
    uint32_t Extent = 0;
    uint32_t DataLength = 0;  // bytes; sectors for a track folder
    int32_t Kind = 0;
    const TVolumeDescriptor* VolumeDescriptor = nullptr;  // owned by the drive

private:
    bool ExtentOnPath() const;
};

// Where a read along a file's sectors stands.
struct TCdfsReadContext {
    uint64_t StartSector = 0;
    uint64_t Position = 0;
    uint64_t Size = 0;
};

class TCDFSFile : public TCustomFile {
public:
    std::unique_ptr<TCustomItem> NewSame() const override { return std::make_unique<TCDFSFile>(); }
    void AssignTo(TCustomItem& Target) override;
    std::string GetFileListLine() override;
    void UpdateTreeItem(TTreeNode& Row) override;
    std::unique_ptr<TStream> CreateStream(bool Quiet) override;
    bool SaveTo(const std::string& TargetFolder) override;
    // The file record, then RecordSector, RecordOffset and Extent.
    bool LoadFromStream(TStream& Stream) override;
    bool SaveToStream(TStream& Stream) override;
    uint32_t SessionTypeCode() const override;

    TCDFSDrive* CDFSDrive() const;
    bool IsAudioTrack() const { return (Flags & ifAudioTrack) != 0; }

    uint32_t RecordSector = 0;
    uint16_t RecordOffset = 0;
    uint32_t Extent = 0;
};

// Reads up to Count bytes of the file from Context's position into Buffer
// (BufferSize bytes long). True with 0 bytes at the end; False past it, for a
// buffer shorter than Count and when a sector could not be read (BytesRead
// then tells what was delivered before).
bool ReadCdfsChunk(TCDFSFile& File, TCdfsReadContext& Context, uint32_t Count, uint32_t& BytesRead,
                   uint32_t BufferSize, uint8_t* Buffer);

class TCDFSStream : public TStream {
public:
    explicit TCDFSStream(TCDFSFile& AFile);
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t) override {}

    TCDFSFile* File;  // not owned
    TCdfsReadContext Context;
};

// An item for the directory record Rec (from its first byte to the end of
// its buffer) found in the directory data at DirectorySector: a folder or a
// file; null for "." and "..", for names that are empty, "." or "..", and for
// records that fail IsValidDirectoryRecord.
std::unique_ptr<TCustomItem> CreateCDFSItem(TCDFSDrive* Drive, std::span<const uint8_t> Rec, uint32_t DirectorySector,
                                            const TVolumeDescriptor* VolumeDescriptor, bool AllowJolietGuess,
                                            uint16_t RecordOffset);

}  // namespace rec
