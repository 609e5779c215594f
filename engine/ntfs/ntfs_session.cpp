// The session-file records of NTFS drives, folders and files.
#include "engine/model/session_record.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_items.h"
#include "engine/raw/raw_drive.h"

namespace rec {

// The base record goes first and the boot sector follows as raw bytes with no length written here,
// so LoadFromStream has to read in the same order into a BootSector of the same size.
bool TNTFSdrive::SaveToStream(TStream& Stream) {
    TCustomDrive::SaveToStream(Stream);
    Stream.WriteBuffer(BootSector.data(), static_cast<int64_t>(BootSector.size()));
    return true;
}

bool TNTFSdrive::LoadFromStream(TStream& Stream) {
    TCustomDrive::LoadFromStream(Stream);
    TRecordReader(Stream).Bytes(BootSector);
    return true;
}

std::unique_ptr<TCustomItem> TNTFSdrive::NewSessionItem(uint32_t Code) {
    // These codes are the ones SessionTypeCode returns for the two classes. Change both places
    // together, or a record is read back by the wrong class.
    if (Code == stcNTFSFile) return std::make_unique<TNTFSFile>();
    if (Code == stcNTFSDirectory) return std::make_unique<TNTFSDirectory>();
    // Finds of a signature search below "Other Lost".
    return NewRawSessionItem(Code);
}

uint32_t TNTFSDirectory::SessionTypeCode() const { return stcNTFSDirectory; }

bool TNTFSDirectory::SaveToStream(TStream& Stream) {
    // A folder's own fields come before its base record, the reverse of TNTFSFile; LoadFromStream
    // mirrors this order field by field.
    TRecordWriter w;
    w.U32(Attributes);
    w.U64(MFTfileRef);
    w.U64(MFTsec);
    w.WriteTo(Stream);
    return TCustomDirectory::SaveToStream(Stream);
}

bool TNTFSDirectory::LoadFromStream(TStream& Stream) {
    TRecordReader r(Stream);
    Attributes = r.U32();
    MFTfileRef = r.U64();
    MFTsec = r.U64();
    return TCustomDirectory::LoadFromStream(Stream);
}

uint32_t TNTFSFile::SessionTypeCode() const { return stcNTFSFile; }

bool TNTFSFile::SaveToStream(TStream& Stream) {
    TCustomFile::SaveToStream(Stream);
    TRecordWriter w;
    w.U32(Attributes);
    w.U64(MFTfileRef);
    w.U64(MFTsec);
    w.U64(RawClus);
    w.WriteTo(Stream);
    return true;
}

bool TNTFSFile::LoadFromStream(TStream& Stream) {
    // The base part was written first, so if it fails to load, the fields after it are not read.
    if (!TCustomFile::LoadFromStream(Stream)) return false;
    TRecordReader r(Stream);
    Attributes = r.U32();
    MFTfileRef = r.U64();
    MFTsec = r.U64();
    RawClus = r.U64();
    return true;
}

}  // namespace rec
