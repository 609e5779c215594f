// Attribute access of the NTFS drive: records, attribute lists, cluster reads
// with the bad-cluster list, and the data of resident, non-resident, sparse and
// compressed attributes.
#include <algorithm>
#include <cstring>

#include "engine/dialogs/main_form_services.h"
#include "engine/ntfs/ntfs_drive.h"
#include "foundation/debug_box.h"
#include "platform/codecs/lznt1.h"

namespace rec {

// While this is false, DecompressBuffer gives up before touching Destination, and a compressed
// unit is passed on in its stored form.
bool DecompressionBound = true;

bool DecompressionAvailable() { return DecompressionBound; }

// The count of bytes written lands in final and is dropped, so the result tells success or failure
// but not how much of Destination was filled.
bool DecompressBuffer(TBytes Source, TMutableBytes Destination) {
    if (!DecompressionBound) return false;
    size_t final = 0;
    return os::Lznt1Decompress(Source, Destination, final);
}

namespace {

// The attribute's name when it lies inside the attribute (else none).
std::u16string NameOf(const TNtfsAttr& A) { return A.Name(); }

}  // namespace

// Looks in Record itself first, then asks its attribute list which extension record to read into
// Ext. A result from that second path was taken from Ext, so Ext must stay untouched for as long
// as the result is used. An empty attribute stands for "not found" as well as for "not readable".
TNtfsAttr TNTFSdrive::FindAttribute(TBytes Record, uint32_t Type, int Depth, uint64_t Vcn, TRecordBuffer& Ext,
                                    int Index, std::u16string_view Name) {
    // Following a list can need a record read, which may itself look up attributes. The depth
    // handed down with each step ends a damaged list that leads back to itself.
    if (Depth > MaxAttributeDepth) {
        DebugLogF(1, "TNTFSDrive.FindAttribute recursion error. Depth %d reached", Depth);
        return {};
    }
    if (Record.empty() || Ext.size() < BytesPerFileRecord || BytesPerFileRecord == 0) return {};
    const TNtfsAttr own = FindAttributeInRecord(Record, Type, Index, Name);
    if (own && own.HoldsVcn(Vcn)) return own;
    // A list is looked for in the given record alone; going on from here would search for the list
    // by means of the list.
    if (Type == AttrAttributeList) return {};
    TNtfsAttr list;
    ForEachAttribute(Record, [&](const TNtfsAttr& a) {
        if (a.Type() == AttrAttributeList) list = a;
        return true;
    });
    if (!list) return {};
    const TBytes entries = AttributeListData(Record, list, Depth);
    TAttrListEntry candidate;
    // The candidate is taken before the record read below, which may replace kept lists.
    const bool have = SelectAttrListEntry(entries, Type, Name, Index, Vcn, candidate);
    if (!have || !ReadFileRecord(candidate.RecordNumber, Ext.data(), Depth + 1)) return {};
    const TNtfsAttr found = FindAttributeInRecord(TBytes(Ext.data(), BytesPerFileRecord), Type, Index, Name);
    // An extent that does not hold Vcn either (a list naming a record that
    // leads back into the same lookup) ends the lookup here.
    return found && found.HoldsVcn(Vcn) ? found : TNtfsAttr{};
}

// Returns the list's bytes. A resident list is used in place; a non-resident one is read once and
// kept in FKeptLists. The bytes returned for a kept list belong to its slot, so they are valid
// until a later call replaces that slot, and callers take what they need before reading another
// record.
TBytes TNTFSdrive::AttributeListData(TBytes Record, const TNtfsAttr& List, int Depth) {
    if (!List.NonResident()) return List.Value();
    const TBytes key = List.Bytes();
    // The key is the complete attribute, run list included, so a list that moved or changed does
    // not match its old copy. An empty key marks a slot not yet filled.
    for (TKeptAttrList& k : FKeptLists)
        if (!k.Key.empty() && std::equal(k.Key.begin(), k.Key.end(), key.begin(), key.end())) {
            k.Used = ++FListClock;
            return k.Data;
        }
    // The buffer takes the allocated size because ReadAttribute delivers whole clusters. With
    // 4096-byte clusters, a list of 5000 bytes needs room for 8192 and is cut back to 5000
    // afterwards. The upper limit keeps a damaged size field from asking for a huge buffer.
    const uint64_t allocated = AttrAllocatedSize(List);
    if (allocated == 0 || allocated > MaxAttrListBytes) return {};
    std::vector<uint8_t> buf(allocated, 0);
    if (!ReadAttribute(Record, List, Depth + 1, buf.size(), buf.data())) return {};
    buf.resize(std::min<uint64_t>(AttrDataSize(List), buf.size()));
    // Kept in the slot used longest ago.
    TKeptAttrList* slot = &FKeptLists[0];
    for (TKeptAttrList& k : FKeptLists)
        if (k.Used < slot->Used) slot = &k;
    slot->Key.assign(key.begin(), key.end());
    slot->Data = std::move(buf);
    slot->Used = ++FListClock;
    return slot->Data;
}

// Makes Attr the extent that holds Vcn, looking it up again by type and name when the current one
// does not reach that far. Attr is replaced even when the lookup fails and is then empty, so a
// caller has to stop on false.
bool TNTFSdrive::EnsureExtent(TBytes Record, TNtfsAttr& Attr, int Depth, TRecordBuffer& Ext, uint64_t Vcn) {
    if (!Attr || Ext.empty()) return false;
    if (Attr.HoldsVcn(Vcn)) return true;
    const uint32_t type = Attr.Type();
    // The name is copied out first, since Attr may have come from Ext, which the lookup below can
    // overwrite.
    const std::u16string name = NameOf(Attr);
    Attr = FindAttribute(Record, type, Depth + 1, Vcn, Ext, 0, name);
    return static_cast<bool>(Attr);
}

// Reads Count clusters from volume cluster Lcn. A false result does not mean an untouched buffer:
// when a bad cluster is in the range, the readable clusters are still delivered, the others are
// zeroed, and the call reports failure.
bool TNTFSdrive::ReadLCN(uint64_t Count, uint8_t* Buffer, int /*Depth*/, uint64_t BufSize, uint64_t Lcn) {
    try {
        const uint64_t bytes = Count * BytesPerCluster;
        // The product above may wrap around for a huge Count and then look small enough; the
        // division catches that case.
        if (BufSize < bytes || (BytesPerCluster && Count > UINT64_MAX / BytesPerCluster)) {
            DebugLogF(1, "TNTFSdrive.ReadLCN: error: bufsize<bytestoread (%d<%d)", BufSize, bytes);
            return false;
        }
        // Compared by subtraction, because Lcn + Count could wrap around and pass the test.
        if (Lcn > CountOfClusters || Count > CountOfClusters - Lcn) {
            DebugLogF(1, "TNTFSdrive.ReadLCN: error: lcn+clustoread>volumesize (%d>%d)", Lcn + Count, CountOfClusters);
            return false;
        }
        const uint32_t spc = Boot().SectorsPerCluster;
        if (BadClusAttr && SkipBadClus && !FBadRuns.empty()) {
            // The $BAD stream's VCNs are LCNs of the volume: a real run over the range is a bad cluster.
            bool bad = false;
            // Steps from run to run instead of cluster by cluster, so a long range costs few
            // lookups. Where the list ends, the rest counts as not bad.
            for (uint64_t v = Lcn; v < Lcn + Count;) {
                TRunHit h;
                if (!FindResolvedRun(FBadRuns, v, h)) break;
                if (h.Lcn != SparseLcn) {
                    bad = true;
                    break;
                }
                v += h.Remaining;
            }
            if (bad) {
                DebugLogF(1, "TNTFSdrive.ReadLCN: bad cluster in block-request at LCN %d ClusToRead %d", Lcn, Count);
                // Each cluster is now read by itself, so one bad cluster does not cost its
                // neighbours. A cluster is read when the list shows it as sparse, meaning not bad;
                // otherwise, or when its read fails, it is filled with zeros.
                for (uint64_t i = 0; i < Count; ++i) {
                    TRunHit h;
                    uint8_t* at = Buffer + i * BytesPerCluster;
                    if (FindResolvedRun(FBadRuns, Lcn + i, h) && h.Lcn == SparseLcn) {
                        if (!ReadSecInto(spc, at, BytesPerCluster, true, (Lcn + i) * spc))
                            std::memset(at, 0, BytesPerCluster);
                    } else {
                        std::memset(at, 0, BytesPerCluster);
                    }
                }
                return false;
            }
        }
        // The sector count of one request is 16 bits wide: long runs go in parts.
        const uint64_t perRequest = std::max<uint64_t>(1, 65535 / spc);
        for (uint64_t done = 0; done < Count;) {
            const uint64_t n = std::min(perRequest, Count - done);
            if (!ReadSecInto(n * spc, Buffer + done * BytesPerCluster, BufSize - done * BytesPerCluster, true,
                             (Lcn + done) * spc))
                return false;
            done += n;
        }
        return true;
    } catch (const std::exception& e) {
        DebugLogF(1, "TNTFSdrive.ReadLCN: EXCEPTION occured: %s at address: %p (LCN %d, count %d)", e.what(), nullptr,
                  Lcn, Count);
        return false;
    }
}

// Reads Count clusters from Vcn on, run by run, and changes to the next extent whenever the
// current one ends. Attr is a copy for that reason: the caller's attribute stays as it was. Ext
// must not be the buffer behind Record, since later lookups start from Record again after Ext has
// been overwritten. On failure Buffer may already be partly filled.
bool TNTFSdrive::ReadExternalAttribute(TBytes Record, TNtfsAttr Attr, int Depth, bool Decompress, TRecordBuffer& Ext,
                                       uint64_t BufSize, uint8_t* Buffer, uint64_t Count, uint64_t Vcn) {
    try {
        if (!Attr || Ext.empty() || BytesPerCluster == 0) return false;
        // Without Decompress, the clusters of a compressed attribute are delivered as stored, with
        // zeros where its units have sparse runs.
        if ((Attr.Flags() & AttrFlagCompressed) && Decompress)
            return ReadExternalAttributeCompressed(Record, Attr, Depth + 1, Ext, BufSize, Buffer, Count, Vcn);
        uint64_t left = BufSize;
        while (Count > 0) {
            if (!EnsureExtent(Record, Attr, Depth + 1, Ext, Vcn)) return false;
            TRunHit h;
            if (!FindRun(Attr, Vcn, h)) {
                DebugLogF(1, "TNTFSdrive.ReadExternalAttribute: error finding run! FindRun (vcn: %d), filesystem invalid", Vcn);
                return false;
            }
            // One step covers what the current run still holds. For 10 clusters wanted and 4 left
            // in the run, 4 are read, Vcn moves on by 4, and the next pass looks up the run for
            // the other 6.
            const uint64_t n = std::min(Count, h.Remaining);
            // Dividing the space left, rather than multiplying n, keeps the test free of overflow.
            // The test for zero guards against a loop that makes no progress.
            if (n == 0 || n > left / BytesPerCluster) {
                DebugLogF(1, "TNTFSdrive.ReadExternalAttribute: Buf to small n>bufsize: %d>%d)", n * BytesPerCluster, left);
                return false;
            }
            // A sparse run has no clusters on the volume; its content is zeros by definition, so
            // the device is not asked.
            if (h.Lcn == SparseLcn) std::memset(Buffer, 0, n * BytesPerCluster);
            else if (!ReadLCN(n, Buffer, Depth + 1, left, static_cast<uint64_t>(h.Lcn))) return false;
            Vcn += n;
            Count -= n;
            Buffer += n * BytesPerCluster;
            left -= n * BytesPerCluster;
        }
        return true;
    } catch (const std::exception& e) {
        DebugLogF(1, "TNTFSdrive.ReadExternalAttribute: EXCEPTION occured: %s at address: %p (VCN %d, cluscnt %d)", e.what(),
                  nullptr, Vcn, Count);
        return false;
    }
}

// Works in whole compression units, because a unit can be expanded only as a whole. Each pass
// gathers one unit into stored, expands it into plain if needed, and copies the wanted clusters
// from whichever of the two holds the result.
bool TNTFSdrive::ReadExternalAttributeCompressed(TBytes Record, TNtfsAttr Attr, int Depth, TRecordBuffer& Ext,
                                                 uint64_t BufSize, uint8_t* Buffer, uint64_t Count, uint64_t Vcn) {
    const uint64_t bpc = BytesPerCluster;
    const uint64_t unitBytes = CompressionUnitClusters * bpc;
    std::vector<uint8_t> stored(unitBytes), plain(unitBytes);
    // The start is moved back to the unit's first cluster, and skip remembers by how much. If a
    // unit has 16 clusters, Vcn 21 gives unit 16 and skip 5.
    uint64_t unit = Vcn - Vcn % CompressionUnitClusters;
    uint64_t skip = Vcn - unit;
    uint64_t left = BufSize;
    {
        TRunHit h;
        if (!EnsureExtent(Record, Attr, Depth + 1, Ext, unit) || !FindRun(Attr, unit, h)) return false;
    }
    while (Count > 0) {
        uint64_t got = 0, real = 0;
        bool sparseFirst = false;
        // A unit may be spread over several runs, and even over two extents, so it is put together
        // piece by piece. got counts the clusters covered so far, real those of them that are
        // stored on the volume.
        while (got < CompressionUnitClusters) {
            TRunHit h;
            if (!EnsureExtent(Record, Attr, Depth + 1, Ext, unit + got) || !FindRun(Attr, unit + got, h) ||
                h.Remaining == 0)
                break;
            const uint64_t n = std::min(CompressionUnitClusters - got, h.Remaining);
            if (h.Lcn == SparseLcn) {
                if (got == 0) sparseFirst = true;
                std::memset(stored.data() + got * bpc, 0, n * bpc);
            } else {
                if (!ReadLCN(n, stored.data() + got * bpc, Depth + 1, (CompressionUnitClusters - got) * bpc,
                             static_cast<uint64_t>(h.Lcn)))
                    return false;
                real += n;
            }
            got += n;
        }
        if (got == 0) return false;  // the run list ended before the wanted clusters
        const uint8_t* source = stored.data();
        // A compressed unit has its stored clusters in front and the sparse ones behind. The
        // reverse order cannot be expanded, so it is logged and the gathered bytes are used as
        // they are.
        if (sparseFirst && real > 0) {
            DebugLogF(1, "TNTFSdrive.ReadExternalAttributeCompressed: Invalid LCN count value for sparse compression unit: %d",
                      got - real);
        } else if (real > 0 && real < got && got == CompressionUnitClusters) {
            if (DecompressBuffer(TBytes(stored.data(), real * bpc), plain)) source = plain.data();
        }
        // Continuing with unit 16 and skip 5: 11 clusters are usable, so a request for 20 takes 11
        // here and 9 from the next unit, where skip is 0.
        const uint64_t avail = got > skip ? got - skip : 0;
        const uint64_t m = std::min(avail, Count);
        if (m * bpc > left) {
            DebugLogF(1, "TNTFSdrive.ReadExternalAttributeCompressed: Error filling buffer (moveclus: %d)", m);
            return false;
        }
        std::memcpy(Buffer, source + skip * bpc, m * bpc);
        Buffer += m * bpc;
        left -= m * bpc;
        Count -= m;
        skip = 0;
        unit += CompressionUnitClusters;
        // A short unit means that the runs ended inside it, so nothing can follow; that is an
        // error only if clusters are still wanted.
        if (got < CompressionUnitClusters && Count > 0) return false;
    }
    return true;
}

// Reads an attribute from its start, without expanding compressed data. The two forms ask
// different things of Buffer: a resident value needs its exact length, a non-resident one needs
// room for the data size rounded up to whole clusters.
bool TNTFSdrive::ReadAttribute(TBytes Record, const TNtfsAttr& Attr, int Depth, uint64_t BufSize, uint8_t* Buffer) {
    if (!Attr) return false;
    if (Attr.NonResident()) {
        if (BytesPerCluster == 0) return false;
        const uint64_t clusters = (Attr.DataSize() + BytesPerCluster - 1) / BytesPerCluster;
        TRecordBuffer ext = NewRecordBuffer();
        return ReadExternalAttribute(Record, Attr, Depth + 1, false, ext, BufSize, Buffer, clusters, 0);
    }
    // The length comes from the record on disk and may point past its end, so it is checked before
    // the value is copied.
    if (!Attr.ValueInsideRecord()) {
        DebugLog("TNTFSdrive.ReadAttribute: Resident AttrData out of afile", 1);
        return false;
    }
    if (Attr.ValueLength() > BufSize) {
        DebugLogF(1, "TNTFSdrive.ReadAttribute: error AttrData length (rattr^.ValueLength>bufsize) %d>%d", Attr.ValueLength(),
                  BufSize);
        return false;
    }
    const TBytes v = Attr.Value();
    if (!v.empty()) std::memcpy(Buffer, v.data(), v.size());
    return true;
}

// Copies a byte range and returns how many bytes were delivered. Count is cut to what lies between
// Offset and the attribute's end, so a short result is normal there; 0 also stands for failure,
// even if part of Buffer was written. Partial clusters pass through ClusterBuffer, which the whole
// drive shares, so calls on one drive must not overlap.
uint64_t TNTFSdrive::BlockReadAttribute(TBytes Record, TNtfsAttr Attr, bool Decompress, bool UseAllocated,
                                        uint64_t Count, uint64_t Offset, uint64_t BufSize, uint8_t* Buffer) {
    if (!Attr) return 0;
    if (!Attr.NonResident()) {
        const uint64_t len = Attr.ValueLength();
        if (Offset >= len) return 0;
        const uint64_t n = std::min(Count, len - Offset);
        if (n > BufSize) {
            DebugLogF(1, "TNTFSdrive.BlockReadAttribute: error in move to buffer (readbytes: %d)", n);
            return 0;
        }
        if (!Attr.ValueInsideRecord()) {
            DebugLog("TNTFSdrive.BlockReadAttribute: AttrDataPointer out of afile", 1);
            return 0;
        }
        std::memcpy(Buffer, Attr.Value().data() + Offset, n);
        return n;
    }
    const uint64_t bpc = BytesPerCluster;
    if (bpc == 0 || ClusterBuffer.size() < bpc) return 0;
    // The allocated size lets a caller read on behind the data's end, up to the end of the last
    // allocated cluster.
    const uint64_t size = UseAllocated ? Attr.AllocatedSize() : Attr.DataSize();
    if (Offset >= size) {
        DebugLogF(1, "TNTFSdrive.BlockReadAttribute: error: dataoffset>=datasize (%d>=%d)", Offset, size);
        return 0;
    }
    Count = std::min(Count, size - Offset);
    TRecordBuffer ext = NewRecordBuffer();
    uint64_t vcn = Offset / bpc;
    const uint64_t into = Offset % bpc;
    uint64_t done = 0;
    // The range is read as head, whole clusters and tail. With 4096-byte clusters, Offset 5000 and
    // Count 10000, the head starts 904 bytes into cluster 1 and gives 3192 bytes, one whole
    // cluster follows, and the tail supplies the last 2712.
    if (into != 0) {
        if (!ReadExternalAttribute(Record, Attr, 0, Decompress, ext, bpc, ClusterBuffer.data(), 1, vcn)) return 0;
        const uint64_t part = std::min(Count, bpc - into);
        if (part > BufSize) {
            DebugLogF(1, "TNTFSdrive.BlockReadAttribute: error in move to buffer 2 (readbytes: %d)", part);
            return 0;
        }
        std::memcpy(Buffer, ClusterBuffer.data() + into, part);
        done = part;
        ++vcn;
    }
    const uint64_t whole = (Count - done) / bpc;
    if (whole > 0) {
        // Whole clusters go straight into Buffer, without the detour through ClusterBuffer.
        if (!ReadExternalAttribute(Record, Attr, 0, Decompress, ext, BufSize - done, Buffer + done, whole, vcn)) return 0;
        done += whole * bpc;
        vcn += whole;
    }
    const uint64_t rest = Count - done;
    if (rest > 0) {
        // The tail's cluster is read aside, because reading it into Buffer would write past the
        // bytes asked for.
        if (!ReadExternalAttribute(Record, Attr, 0, Decompress, ext, bpc, ClusterBuffer.data(), 1, vcn)) return 0;
        if (rest > BufSize - done) {
            DebugLogF(1, "TNTFSdrive.BlockReadAttribute: error in move to buffer 3 (restbytes: %d)", rest);
            return 0;
        }
        std::memcpy(Buffer + done, ClusterBuffer.data(), rest);
        done += rest;
    }
    return done;
}

// Starts at the extent that holds Vcn, which need not be the attribute's first one. Count is in
// clusters, and compressed data is delivered as stored.
bool TNTFSdrive::ReadAttributeByType(TBytes Record, uint32_t Type, int Depth, uint64_t BufSize, uint8_t* Buffer,
                                     uint64_t Count, uint64_t Vcn, int Index, std::u16string_view Name) {
    TRecordBuffer ext = NewRecordBuffer();
    const TNtfsAttr a = FindAttribute(Record, Type, Depth + 1, Vcn, ext, Index, Name);
    if (!a) return false;
    return ReadExternalAttribute(Record, a, Depth + 1, false, ext, BufSize, Buffer, Count, Vcn);
}

// Reads record Number of the MFT into Buffer, which must hold BytesPerFileRecord bytes. The bytes
// come from the window, else through the MFT's runs, else from the place the record would have in
// an unfragmented MFT. Buffer is filled even when the result is false because the bytes are no
// file record.
bool TNTFSdrive::ReadFileRecord(uint64_t Number, uint8_t* Buffer, int Depth) {
    try {
        // Record numbers in NTFS file references are 48 bits wide; anything above cannot name a
        // record.
        if (BytesPerFileRecord == 0 || BytesPerCluster == 0 || Number > 0xFFFFFFFFFFFFull) return false;
        const uint32_t spc = Boot().SectorsPerCluster;
        const uint64_t clusters = std::max<uint64_t>(1, spc ? SecPerFileRecord / spc : 0);
        const uint64_t vcn = Number * BytesPerFileRecord / BytesPerCluster;
        const uint64_t perCluster = BytesPerCluster / BytesPerFileRecord;
        // Several records can share a cluster. With 4096-byte clusters and 1024-byte records,
        // record 7 is in VCN 1 at slot 3. With 512-byte clusters a record takes two clusters
        // instead, so record 7 starts at VCN 14 and slot is 0.
        const uint64_t slot = perCluster < 2 ? 0 : (Number & (perCluster - 1));
        if ((slot + 1) * BytesPerFileRecord > clusters * BytesPerCluster) return false;
        // Served from the MFT run read last when it holds the record.
        const uint8_t* from = IsFileRecord(MFTRecord0) ? MftWindowAt(vcn, clusters) : nullptr;
        std::vector<uint8_t> tmp;
        if (!from) {
            tmp.resize(clusters * BytesPerCluster);
            bool ok = IsFileRecord(MFTRecord0) && ReadMftClusters(vcn, clusters, tmp.data(), Depth);
            if (!ok) {
                // The fallback for an unusable $MFT record or a range its runs cannot deliver: the
                // MFT is taken as contiguous from the boot sector's start cluster.
                const uint64_t start = Boot().MetaMFTStartLcn;
                ok = start <= UINT64_MAX - vcn && ReadLCN(clusters, tmp.data(), Depth + 1, tmp.size(), start + vcn);
            }
            if (!ok) return false;
            from = tmp.data();
        }
        std::memcpy(Buffer, from + slot * BytesPerFileRecord, BytesPerFileRecord);
        // Applied to the copy, so the window keeps the bytes as they are on disk and can serve the
        // same record again.
        ApplyFixups(TMutableBytes(Buffer, BytesPerFileRecord), BytesPerFileRecord);
        ProcessMainFormMessages();
        return IsFileRecord(TBytes(Buffer, BytesPerFileRecord));
    } catch (const std::exception& e) {
        DebugLogF(1,
                  "TNTFSdrive.ReadFileRecord: EXCEPTION occured: %s at address: %p (reading and copying record %d, "
                  "SectorsPerCluster %d, BytesPerSector %d, BytesPerFileRecord %d)",
                  e.what(), nullptr, Number, Boot().SectorsPerCluster, Boot().BytesPerSector, BytesPerFileRecord);
        return false;
    }
}

// Returns a pointer into the window if it covers the complete range, else null. The pointer is
// good until the window is next refilled or reset.
const uint8_t* TNTFSdrive::MftWindowAt(uint64_t Vcn, uint64_t Clusters) const {
    const TMftWindow& w = FMftWindow;
    // The order matters: the differences are formed only after Vcn is known not to lie before the
    // window, so they cannot wrap. For a window of 8 clusters from VCN 100, VCN 106 is served for
    // 2 clusters but not for 3.
    if (w.Device != Device || Vcn < w.FirstVcn || Vcn - w.FirstVcn > w.Clusters ||
        Clusters > w.Clusters - (Vcn - w.FirstVcn))
        return nullptr;
    return w.Data.data() + (Vcn - w.FirstVcn) * BytesPerCluster;
}

// Tries the window, then refills it from the run that holds Vcn, and at last reads just the wanted
// clusters run by run.
bool TNTFSdrive::ReadMftClusters(uint64_t Vcn, uint64_t Clusters, uint8_t* Buffer, int Depth) {
    const uint64_t bpc = BytesPerCluster;
    TMftWindow& w = FMftWindow;
    const auto fromWindow = [&] {
        const uint8_t* at = MftWindowAt(Vcn, Clusters);
        if (at) std::memcpy(Buffer, at, Clusters * bpc);
        return at != nullptr;
    };
    if (fromWindow()) return true;
    const TResolvedRuns& runs = MftRuns();
    TRunHit h;
    if (!FindResolvedRun(runs, Vcn, h)) return false;
    // The run that holds Vcn, read from Vcn on, within the MFT's data and the
    // run. Records read onward (a walk of the MFT in order, with gaps) get a
    // window twice the last, up to MftWindowBytes; a record elsewhere gets
    // only its own clusters, so that records read in no order cost no more.
    const uint64_t mftClusters = (AttrDataSize(FindAttributeInRecord(MFTRecord0, AttrData, 0, u"")) + bpc - 1) / bpc;
    if (h.Lcn != SparseLcn && h.Remaining >= Clusters && Vcn < mftClusters) {
        const uint64_t end = w.FirstVcn + w.Clusters;
        // Onward means starting at or behind the window's end, by no more than the window's own
        // length. After a window of 4 clusters ending at VCN 20, VCN 22 asks for 8, while VCN 30
        // asks only for its own clusters.
        const bool onward = w.Device == Device && w.Clusters > 0 && Vcn >= end && Vcn - end <= w.Clusters;
        const uint64_t want = onward ? std::min(2 * w.Clusters, std::max<uint64_t>(1, MftWindowBytes / bpc)) : Clusters;
        const uint64_t n = std::min({std::max(want, Clusters), h.Remaining, mftClusters - Vcn});
        if (n >= Clusters) {
            // The window is disowned before its bytes change, so a failed read cannot leave
            // half-filled data to be served later. The loop below then reads the wanted clusters
            // alone, which can still succeed when the trouble was elsewhere in the window.
            w.Device = nullptr;
            w.Data.resize(n * bpc);
            if (ReadLCN(n, w.Data.data(), Depth + 1, w.Data.size(), static_cast<uint64_t>(h.Lcn))) {
                w.Device = Device;
                w.FirstVcn = Vcn;
                w.Clusters = n;
                if (fromWindow()) return true;
            }
        }
    }
    // A record across runs, in a sparse or unreadable part: read as it lies.
    for (uint64_t done = 0; done < Clusters;) {
        if (!FindResolvedRun(runs, Vcn + done, h)) return false;
        const uint64_t n = std::min(Clusters - done, h.Remaining);
        uint8_t* at = Buffer + done * bpc;
        if (h.Lcn == SparseLcn) std::memset(at, 0, n * bpc);
        else if (!ReadLCN(n, at, Depth + 1, (Clusters - done) * bpc, static_cast<uint64_t>(h.Lcn))) return false;
        done += n;
    }
    return true;
}

// Finds the run that covers Vcn by binary search, so Runs must be sorted by VCN and must not
// overlap. For a run of 10 clusters from VCN 0 at LCN 100, VCN 7 gives Lcn 107 and Remaining 3. A
// VCN in a gap or behind the last run gives false.
bool FindResolvedRun(const TResolvedRuns& Runs, uint64_t Vcn, TRunHit& Hit) {
    // The last run that starts at or before Vcn.
    auto it = std::upper_bound(Runs.begin(), Runs.end(), Vcn,
                               [](uint64_t V, const TResolvedRun& R) { return V < R.Vcn; });
    if (it == Runs.begin()) return false;
    --it;
    if (Vcn - it->Vcn >= it->Clusters) return false;
    const uint64_t into = Vcn - it->Vcn;
    // The sparse mark is not a position, so no offset may be added to it.
    Hit.Lcn = it->Lcn == SparseLcn ? SparseLcn : it->Lcn + static_cast<int64_t>(into);
    Hit.Remaining = it->Clusters - into;
    Hit.RunStartLcn = it->Lcn;
    return true;
}

// Resolves the MFT's own runs once and keeps them. The key is the full content of MFTRecord0
// together with the device, so loading another $MFT record leads to a new resolution without an
// explicit reset.
const TResolvedRuns& TNTFSdrive::MftRuns() {
    TMftRuns& m = FMftRuns;
    if (m.Device == Device && m.Key == MFTRecord0) return m.Runs;
    // Set first: the record reads below, of the MFT's extension records, see
    // the runs resolved so far and resolve nothing themselves.
    m.Device = Device;
    m.Key = MFTRecord0;
    m.Runs.clear();
    // The window was filled by way of the former runs and must not outlive them.
    FMftWindow = {};
    if (!IsFileRecord(m.Key) || BytesPerCluster == 0) return m.Runs;
    ResolveRuns(m.Key, AttrData, u"", m.Runs);
    // What the extents do not reach of the MFT's data is taken as lying
    // contiguous from its first cluster on, as a record read would take it.
    const uint64_t total = (AttrDataSize(FindAttributeInRecord(m.Key, AttrData, 0, u"")) + BytesPerCluster - 1) /
                           BytesPerCluster;
    const uint64_t end = m.Runs.empty() ? 0 : m.Runs.back().Vcn + m.Runs.back().Clusters;
    const uint64_t start = Boot().MetaMFTStartLcn;
    // With 100 clusters of data, runs that end at VCN 60 and a start at LCN 1000, the run added
    // covers VCN 60 to 99 from LCN 1060. The limit on start keeps the sum within the signed type
    // that holds an LCN.
    if (end < total && start < uint64_t(INT64_MAX) - total) {
        DebugLogF(1, "TNTFSdrive: the MFT's runs end at VCN %d of %d; the rest is read from LCN %d on", end, total,
                  start + end);
        m.Runs.push_back({end, total - end, static_cast<int64_t>(start + end)});
    }
    return m.Runs;
}

// Joins the extents of one attribute into a single run list without gaps from VCN 0. It stops at
// the first extent it cannot find, so a damaged attribute yields a shorter list, and callers
// compare its end with the data size if they need to know.
void TNTFSdrive::ResolveRuns(TBytes Base, uint32_t Type, std::u16string_view Name, TResolvedRuns& Runs) {
    Runs.clear();
    uint64_t end = 0;  // the VCN the next extent must start at
    // Appends the runs of extent A when it starts at end; its runs beyond its
    // last VCN are not its own.
    const auto append = [&](const TNtfsAttr& A) {
        if (!A.NonResident() || A.Type() != Type || !A.NameIs(Name) || A.FirstVcn() != end || A.LastVcn() < end)
            return false;
        TRunCursor c;
        uint64_t vcn = end;
        const uint64_t last = A.LastVcn();
        while (vcn <= last && NextRun(A, c)) {
            if (c.Length == 0) continue;
            // If the extent ends at VCN 9 and a run of 8 starts at VCN 6, only 4 of its clusters
            // are taken.
            const uint64_t n = std::min<uint64_t>(c.Length, last - vcn + 1);
            Runs.push_back({vcn, n, c.Lcn});
            vcn += n;
        }
        // Reporting no progress for an extent without usable runs is what lets the outer loop end.
        if (vcn == end) return false;
        end = vcn;
        return true;
    };
    std::vector<TNtfsAttr> own;
    TNtfsAttr list;
    ForEachAttribute(Base, [&](const TNtfsAttr& a) {
        if (a.Type() == Type && a.NonResident()) own.push_back(a);
        if (a.Type() == AttrAttributeList) list = a;
        return true;
    });
    // The entries of the list for this attribute, parsed before any record is
    // read (the list's bytes may be kept in a slot a read replaces).
    std::vector<TAttrListEntry> entries;
    if (list && Type != AttrAttributeList) {
        const TBytes data = AttributeListData(Base, list, 0);
        TAttrListEntry e;
        for (uint64_t off = 0; ParseAttrListEntry(data, off, e); off += e.Length)
            if (e.Type == Type && AttrNamesEqual(e.Name, Name)) entries.push_back(e);
    }
    TRecordBuffer ext = NewRecordBuffer();
    size_t next = 0;
    uint64_t triedRecord = UINT64_MAX, triedVcn = UINT64_MAX;
    // Every further pass needs an extent that moved end forward. The base record's own extents are
    // tried again each time, since one of them may fit only after an extent from the list has been
    // added.
    for (bool grew = true; grew;) {
        grew = false;
        for (const TNtfsAttr& a : own) grew |= append(a);
        // The next extent through the list: one record read per entry that
        // starts where the runs end, none for one already tried there.
        while (!grew && next < entries.size()) {
            const TAttrListEntry& e = entries[next];
            // An entry that starts behind end leaves a gap. Nothing after it is joined, so the
            // remaining entries are given up.
            if (e.FirstVcn > end) {
                next = entries.size();
                break;
            }
            ++next;
            if (e.FirstVcn < end || (e.RecordNumber == triedRecord && end == triedVcn)) continue;
            triedRecord = e.RecordNumber;
            triedVcn = end;
            if (!ReadFileRecord(e.RecordNumber, ext.data(), 0)) continue;
            ForEachAttribute(TBytes(ext.data(), BytesPerFileRecord), [&](const TNtfsAttr& a) {
                // The call stands on the right of |= and thus runs for each attribute, so one
                // record can contribute several consecutive extents.
                grew |= append(a);
                return true;
            });
        }
    }
}

// Reads a record straight from a sector of the volume, without the MFT's runs. That makes it
// usable for records whose number or place in the MFT is not known.
bool TNTFSdrive::ReadRecordAt(uint64_t Sector, uint8_t* Buffer) {
    if (BytesPerFileRecord == 0 || SecPerFileRecord == 0) return false;
    // A device sector can be larger than a record: a 1024-byte record on 4096-byte sectors is read
    // as one sector, and only its first 1024 bytes are kept.
    std::vector<uint8_t> tmp(std::max<uint64_t>(uint64_t(SecPerFileRecord) * DeviceSectorSize(), BytesPerFileRecord));
    if (!ReadSecInto(SecPerFileRecord, tmp.data(), tmp.size(), true, Sector)) return false;
    std::memcpy(Buffer, tmp.data(), BytesPerFileRecord);
    ApplyFixups(TMutableBytes(Buffer, BytesPerFileRecord), BytesPerFileRecord);
    return IsFileRecord(TBytes(Buffer, BytesPerFileRecord));
}

// False also covers the unknown cases: no bitmap loaded, or a cluster behind its end. Bit 17, for
// example, needs a bitmap of at least 3 bytes.
bool TNTFSdrive::ClusterInUse(uint64_t Lcn) const {
    if (Bitmap.empty() || Lcn / 8 >= Bitmap.size()) return false;
    return TestBit(Bitmap, Lcn);
}

}  // namespace rec
