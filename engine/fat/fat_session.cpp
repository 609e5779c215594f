// The session-file records of FAT drives, folders and files.
#include "engine/fat/fat_directory.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_file.h"
#include "engine/model/session_record.h"
#include "engine/raw/raw_drive.h"

namespace rec {

// Writes the base drive's record first, then the boot sector bytes with no length in front, then
// BootSecIsCopy as a single byte. LoadFromStream relies on exactly this order.
bool TFATdrive::SaveToStream(TStream& Stream) {
    TCustomDrive::SaveToStream(Stream);
    Stream.WriteBuffer(Boot.Bytes.data(), static_cast<int64_t>(Boot.Bytes.size()));
    Stream.WriteBuffer(&BootSecIsCopy, 1);
    return true;
}

bool TFATdrive::LoadFromStream(TStream& Stream) {
    TCustomDrive::LoadFromStream(Stream);
    TRecordReader r(Stream);
    r.Bytes(Boot.Bytes);
    BootSecIsCopy = r.U8();
    return true;
}

// Maps a stored type code back to an empty item. The codes must match what the SessionTypeCode
// methods return, and any code other than these two goes to the raw items.
std::unique_ptr<TCustomItem> TFATdrive::NewSessionItem(uint32_t Code) {
    if (Code == stcFATFile) return std::make_unique<TFATFile>();
    if (Code == stcFATDirectory) return std::make_unique<TFATDirectory>();
    // Finds of a signature search below "Other Lost".
    return NewRawSessionItem(Code);
}

uint32_t TFATDirectory::SessionTypeCode() const { return stcFATDirectory; }

// Unlike drives and files, a folder puts its own two 32-bit fields ahead of the base record, so
// loading must read them first too.
bool TFATDirectory::SaveToStream(TStream& Stream) {
    TRecordWriter w;
    w.U32(static_cast<uint32_t>(FirstSector));
    w.U32(FirstCluster);
    w.WriteTo(Stream);
    return TCustomDirectory::SaveToStream(Stream);
}

bool TFATDirectory::LoadFromStream(TStream& Stream) {
    TRecordReader r(Stream);
    FirstSector = r.U32();
    FirstCluster = r.U32();
    return TCustomDirectory::LoadFromStream(Stream);
}

uint32_t TFATFile::SessionTypeCode() const { return stcFATFile; }

bool TFATFile::SaveToStream(TStream& Stream) {
    TCustomFile::SaveToStream(Stream);
    TRecordWriter w;
    w.U8(Attributes);
    w.U32(Sector);
    w.U32(FirstCluster);
    w.WriteTo(Stream);
    return true;
}

// A failed base read returns before Attributes, Sector and FirstCluster are touched; otherwise
// they follow the base record in the order saved.
bool TFATFile::LoadFromStream(TStream& Stream) {
    if (!TCustomFile::LoadFromStream(Stream)) return false;
    TRecordReader r(Stream);
    Attributes = r.U8();
    Sector = r.U32();
    FirstCluster = r.U32();
    return true;
}

}  // namespace rec
