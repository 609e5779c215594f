// The session-file records of CD/DVD folders and files. The drive adds nothing
// to the drive record; its folders are built from the disc again when it is
// mounted after a load.
#include "engine/cdfs/cdfs_items.h"
#include "engine/model/session_record.h"

namespace rec {

uint32_t TCDFSDirectory::SessionTypeCode() const { return stcCDFSDirectory; }

bool TCDFSDirectory::SaveToStream(TStream& Stream) {
    TRecordWriter w;
    w.U32(RecordSector);
    w.U16(RecordOffset);
    w.U32(Extent);
    w.U32(DataLength);
    w.WriteTo(Stream);
    return TCustomDirectory::SaveToStream(Stream);
}

bool TCDFSDirectory::LoadFromStream(TStream& Stream) {
    TRecordReader r(Stream);
    RecordSector = r.U32();
    RecordOffset = r.U16();
    Extent = r.U32();
    DataLength = r.U32();
    return TCustomDirectory::LoadFromStream(Stream);
}

uint32_t TCDFSFile::SessionTypeCode() const { return stcCDFSFile; }

bool TCDFSFile::SaveToStream(TStream& Stream) {
    TRecordWriter w;
    w.U32(RecordSector);
    w.U16(RecordOffset);
    w.U32(Extent);
    w.WriteTo(Stream);
    return TCustomFile::SaveToStream(Stream);
}

bool TCDFSFile::LoadFromStream(TStream& Stream) {
    TRecordReader r(Stream);
    RecordSector = r.U32();
    RecordOffset = r.U16();
    Extent = r.U32();
    return TCustomFile::LoadFromStream(Stream);
}

}  // namespace rec
