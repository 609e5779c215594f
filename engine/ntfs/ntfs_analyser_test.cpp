// The NTFS analyser on crafted records: the system-file sequence, the rebuilt
// boot sector, and damaged records and index blocks in the scan buffer.
#include "engine/ntfs/ntfs_analyser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>

#include "engine/model/model_records.h"
#include "tests/fixtures/fake_device.h"
#include "tests/fixtures/log_capture.h"

namespace rec {
namespace {

void Put(std::vector<uint8_t>& B, size_t At, uint64_t V, int Width) {
    for (int i = 0; i < Width; ++i) B[At + i] = static_cast<uint8_t>(V >> (8 * i));
}

// A 1 KiB FILE record in use with a Win32 file name (Parent, Name) and an
// unnamed non-resident data attribute of one run (Lcn, Clusters).
std::vector<uint8_t> Record(const std::u16string& Name, uint64_t Parent, uint64_t Lcn, uint8_t Clusters,
                            bool Folder = false, bool IndexRoot = false) {
    std::vector<uint8_t> r(1024, 0);
    std::memcpy(r.data(), "FILE", 4);
    Put(r, 4, 48, 2);  // update sequence at 48, 3 entries
    Put(r, 6, 3, 2);
    Put(r, 20, 56, 2);  // first attribute
    Put(r, 22, Folder ? 3 : 1, 2);
    Put(r, 24, 1024, 4);
    Put(r, 28, 1024, 4);
    Put(r, 48, 0x0101, 2);
    Put(r, 48 + 2, r[510] | r[511] << 8, 2);
    Put(r, 48 + 4, r[1022] | r[1023] << 8, 2);
    r[510] = r[511] = r[1022] = r[1023] = 0x01;
    size_t at = 56;
    const uint32_t valueLen = 66 + 2 * Name.size();
    const uint32_t nameLen = (24 + valueLen + 7) / 8 * 8;
    Put(r, at, 0x30, 4);
    Put(r, at + 4, nameLen, 4);
    Put(r, at + 16, valueLen, 4);
    Put(r, at + 20, 24, 2);
    const size_t v = at + 24;
    Put(r, v, Parent, 6);
    Put(r, v + 48, 4096, 8);  // real size
    Put(r, v + 56, Folder ? 0x10000000 : 0, 4);
    r[v + 64] = static_cast<uint8_t>(Name.size());
    r[v + 65] = 1;
    for (size_t i = 0; i < Name.size(); ++i) Put(r, v + 66 + 2 * i, Name[i], 2);
    at += nameLen;
    if (!Folder) {
        Put(r, at, 0x80, 4);
        Put(r, at + 4, 72, 4);
        r[at + 8] = 1;                        // non-resident
        Put(r, at + 24, Clusters - 1, 8);     // last VCN
        Put(r, at + 32, 64, 2);               // run list
        Put(r, at + 40, uint64_t(Clusters) * 4096, 8);
        Put(r, at + 48, uint64_t(Clusters) * 4096, 8);
        Put(r, at + 56, uint64_t(Clusters) * 4096, 8);
        r[at + 64] = 0x31;  // 1 length byte, 3 offset bytes
        r[at + 65] = Clusters;
        Put(r, at + 66, Lcn, 3);
        at += 72;
    }
    if (IndexRoot) {
        // A resident $I30 root of 4096-byte blocks, one cluster each, with
        // only the closing entry.
        Put(r, at, 0x90, 4);
        Put(r, at + 4, 80, 4);
        r[at + 9] = 4;
        Put(r, at + 10, 24, 2);
        Put(r, at + 16, 48, 4);
        Put(r, at + 20, 32, 2);
        const char16_t* i30 = u"$I30";
        for (int i = 0; i < 4; ++i) Put(r, at + 24 + 2 * i, i30[i], 2);
        const size_t v = at + 32;
        Put(r, v, 0x30, 4);
        Put(r, v + 4, 1, 4);
        Put(r, v + 8, 4096, 4);
        r[v + 12] = 1;
        Put(r, v + 16, 16, 4);
        Put(r, v + 20, 32, 4);
        Put(r, v + 24, 32, 4);
        Put(r, v + 32 + 8, 16, 2);
        Put(r, v + 32 + 12, 2, 2);
        at += 80;
    }
    Put(r, at, 0xFFFFFFFF, 4);
    return r;
}

struct TFeed {
    TNTFSanalyser A;
    testing::TFakeDevice Device{1 << 22};
    TFeed() {
        uint32_t need = 0;
        A.AnalyseSecStart(&Device, need);
        EXPECT_EQ(need, 1024u);
    }
    void At(uint64_t Sector, std::vector<uint8_t> Bytes) { A.AnalyseSec(&Device, Sector, Bytes.data(), Bytes.size()); }
};

const std::u16string Names[] = {u"$MFT", u"$MFTMirr", u"$LogFile", u"$Volume", u"$AttrDef", u".", u"$Bitmap"};

TEST(NtfsAnalyser, TheMftSequenceGivesOneSysFileListAndTheMirrorNone) {
    TFeed f;
    // The mirror's four records, then a user file.
    const uint64_t mirror = 500000;
    for (int i = 0; i < 4; ++i) f.At(mirror + 2 * i, Record(Names[i], 5, i == 0 ? 98304 : 200000, 8, false));
    f.At(mirror + 8, Record(u"user.txt", 5, 300000, 1));
    EXPECT_TRUE(f.A.SysFiles.empty());
    // The MFT at 2048 + 786432: $MFT's data at LCN 98304 (8 sectors a cluster).
    const uint64_t mft = 2048 + 786432;
    for (int i = 0; i < 7; ++i) f.At(mft + 2 * i, Record(Names[i], 5, i == 0 ? 98304 : 200000 + i, 8, i == 5));
    ASSERT_EQ(f.A.SysFiles.size(), 1u);
    const TNtfsSysFileInfo& s = f.A.SysFiles[0];
    EXPECT_EQ(s.MFTsec, mft);
    EXPECT_EQ(s.MFTclus, 98304u);
    EXPECT_EQ(s.MFTmirrSec, mft + 2);
    EXPECT_EQ(s.MFTrootsec, mft + 10);
    EXPECT_EQ(s.isMirror, 0);
    EXPECT_EQ(s.MFTsec - s.MFTclus * 8, 2048u);
    // The same sequence seen again is not a second list; system files are no items.
    for (int i = 0; i < 7; ++i) f.At(mft + 2 * i, Record(Names[i], 5, i == 0 ? 98304 : 200000 + i, 8, i == 5));
    EXPECT_EQ(f.A.SysFiles.size(), 1u);
    EXPECT_EQ(f.A.FileCount, 1u);
}

// Sixteen sectors that repeat a volume's first MFT records: $MFT (its data at
// LCN 1, so the volume starts 8 sectors before it) to $Bitmap, then a user
// file. Each copy names a volume of its own.
void PutCraftedSequence(std::vector<uint8_t>& Image, uint64_t Sector) {
    for (int i = 0; i < 8; ++i) {
        const std::vector<uint8_t> r = i < 7 ? Record(Names[i], 5, i == 0 ? 1 : 100 + i, 8, i == 5, i == 5)
                                             : Record(u"user.txt", 5, 300, 1);
        std::memcpy(Image.data() + (Sector + 2 * i) * 512, r.data(), r.size());
    }
}

TEST(NtfsAnalyser, RepeatedSequencesAreCappedAndEachKeptOneMakesItsDrives) {
    testing::TDeviceGlobals g;
    testing::TLogLines log;
    const uint64_t copies = NtfsMaxSysFileLists + 300;
    std::vector<uint8_t> image((16 + copies * 16) * 512, 0);
    for (uint64_t c = 0; c < copies; ++c) PutCraftedSequence(image, 16 + 16 * c);
    testing::TMemoryDevice device(std::move(image));
    TNTFSanalyser a;
    uint32_t need = 0;
    a.AnalyseSecStart(&device, need);
    for (uint64_t s = 0; s < device.TotalSec; ++s) {
        const uint64_t n = std::min<uint64_t>(2, device.TotalSec - s);
        a.AnalyseSec(&device, s, device.Bytes.data() + s * 512, static_cast<uint32_t>(n * 512));
    }
    EXPECT_EQ(a.SysFiles.size(), NtfsMaxSysFileLists);
    EXPECT_EQ(a.DrivesAdded, NtfsMaxSysFileLists);
    EXPECT_TRUE(log.Has("further ones are not used"));
    EXPECT_EQ(a.FileCount, copies);
    a.AnalyseSecStop(nullptr);
    // The scan is shorter than one geometry window: the window closed at the
    // end gives the geometry. Each kept list gives its drive of found records,
    // whose start lies 8 sectors before its $MFT.
    size_t found = 0;
    std::set<uint64_t> starts;
    for (const auto& d : a.FoundDrives)
        if (d->Flags & dfFoundByScan) {
            ++found;
            starts.insert(d->PartOfs);
        }
    EXPECT_EQ(found, NtfsMaxSysFileLists);
    EXPECT_EQ(starts.size(), NtfsMaxSysFileLists);
    EXPECT_EQ(*starts.begin(), 8u);
    EXPECT_LE(a.FoundDrives.size(), 2 * NtfsMaxSysFileLists);
}

void PutRecord(std::vector<uint8_t>& Image, uint64_t Sector, const std::vector<uint8_t>& R) {
    std::memcpy(Image.data() + Sector * 512, R.data(), R.size());
}

TEST(NtfsAnalyser, AVolumeWhoseMftStartIsGoneIsRebuiltFromItsMirrorWhenItsRecordsWereFound) {
    testing::TDeviceGlobals g;
    // Three volumes of one size (MFT at LCN 4, mirror at LCN 100, 8 sectors a
    // cluster) at 1000, 5000 and 9000. The first is whole; of the second the
    // MFT's first records are gone but its files' records are there; of the
    // third only the mirror is left.
    std::vector<uint8_t> image(12000 * 512, 0);
    for (const uint64_t start : {1000, 5000, 9000}) {
        for (int i = 0; i < 4; ++i)
            PutRecord(image, start + 800 + 2 * i, Record(Names[i], 5, i == 0 ? 4 : i == 1 ? 100 : 200 + i, 8));
        if (start == 9000) continue;
        if (start == 1000)
            for (int i = 0; i < 7; ++i)
                PutRecord(image, start + 32 + 2 * i, Record(Names[i], 5, i == 0 ? 4 : i == 1 ? 100 : 200 + i, 8, i == 5, i == 5));
        PutRecord(image, start + 160, Record(u"docs", 5, 0, 0, true, true));
        PutRecord(image, start + 162, Record(u"one.txt", 64, 300, 1));
        PutRecord(image, start + 164, Record(u"two.txt", 64, 301, 1));
    }
    testing::TMemoryDevice device(image);
    TNTFSanalyser a;
    uint32_t need = 0;
    a.AnalyseSecStart(&device, need);
    for (uint64_t s = 0; s < device.TotalSec; ++s)
        a.AnalyseSec(&device, s, device.Bytes.data() + s * 512,
                     static_cast<uint32_t>(std::min<uint64_t>(2, device.TotalSec - s) * 512));
    a.AnalyseSecStop(nullptr);
    EXPECT_EQ(a.SysFiles.size(), 1u);
    EXPECT_EQ(a.MirrorFiles.size(), 3u) << "the last mirror's sequence ends with the scan";
    std::map<uint64_t, uint32_t> found;  // start -> files
    for (const auto& d : a.FoundDrives)
        if (d->Flags & dfFoundByScan) {
            uint32_t dirs = 0, files = 0;
            d->Root->CountFilesAndDirs(dirs, files, true);
            found[d->PartOfs] = files;
        }
    EXPECT_EQ(found, (std::map<uint64_t, uint32_t>{{1000, 2}, {5000, 2}}));
}

TEST(NtfsAnalyser, RebuiltBootSectorFields) {
    struct Case {
        uint32_t Spc, SecPerRecord, SecPerIndex;
        uint32_t WantRecord, WantIndex;
    } cases[] = {{8, 2, 8, 246, 1}, {1, 2, 8, 2, 8}, {128, 2, 8, 246, 244}, {2, 2, 2, 1, 1}};
    for (const Case& c : cases) {
        std::array<uint8_t, 512> boot;
        boot.fill(0xEE);
        RebuildBootSector(boot, 1000000, c.SecPerIndex, c.SecPerRecord, 7, 4, c.Spc);
        const TNtfsBootSector b = ParseBootSector(boot);
        EXPECT_EQ(b.ClustersPerFileRecord, c.WantRecord) << c.Spc;
        EXPECT_EQ(b.ClustersPerIndexBlock, c.WantIndex) << c.Spc;
        EXPECT_EQ(b.SectorsPerCluster, c.Spc);
        EXPECT_EQ(b.TotalSectors, 1000000u);
        EXPECT_EQ(b.MetaMFTStartLcn, 4u);
        EXPECT_EQ(b.MFTMirrStartLcn, 7u);
        EXPECT_EQ(boot[0], 0) << "nothing but the fields is written";
        EXPECT_EQ(boot[510], 0);
    }
    // Geometry of 0 writes nothing (and divides by nothing).
    std::array<uint8_t, 512> boot{};
    RebuildBootSector(boot, 1000, 0, 0, 0, 0, 0);
    EXPECT_EQ(ParseBootSector(boot).SectorsPerCluster, 0);
}

TEST(NtfsAnalyser, DamagedRecordsAndIndexBlocksStayInsideTheirBytesAndLeaveTheBufferAlone) {
    TFeed f;
    std::mt19937 rnd(7);
    for (int round = 0; round < 3000; ++round) {
        const bool indx = round % 2 == 0;
        std::vector<uint8_t> b(1024 + rnd() % 3 * 512);
        for (auto& x : b) x = static_cast<uint8_t>(rnd());
        std::memcpy(b.data(), indx ? "INDX" : "FILE", 4);
        if (round % 3 == 0) Put(b, 6, 0xFFFF, 2);        // fixup count far too large
        if (round % 5 == 0) Put(b, 28, 0xFFFFFFFF, 4);   // record size far too large
        if (round % 7 == 0) Put(b, 20, 1000, 2);         // first attribute near the end
        if (round % 11 == 0) b = Record(u"x", 5, 1, 1);  // a sound record with a garbled tail
        const std::vector<uint8_t> before = b;
        f.A.AnalyseSec(&f.Device, 10 + round, b.data(), b.size());
        ASSERT_EQ(b, before) << "round " << round;
    }
    f.A.AnalyseSecStop(nullptr);
    EXPECT_TRUE(f.A.FoundDrives.empty());
}

}  // namespace
}  // namespace rec
