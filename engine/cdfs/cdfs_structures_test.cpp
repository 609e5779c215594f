// TOC answers and ISO 9660 records as literal bytes, and crafted discs whose
// directories loop, overflow or name themselves.
#include "engine/cdfs/cdfs_structures.h"

#include <gtest/gtest.h>

#include "engine/cdfs/cdfs_drive.h"
#include "foundation/stream.h"
#include "tests/fixtures/fake_device.h"
#include "tests/fixtures/buffer_device.h"

namespace rec {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(CdfsToc, CountsHeldToTheAnswer) {
    // A data length far beyond the 804 bytes and a header that claims 99 tracks:
    // only the descriptors inside the buffer count, the lead-out among them is none.
    Bytes toc(TOCSize, 0);
    // Length 0xFFFF promises far more than the (804 - 4) / 8 = 100 descriptors the buffer can
    // hold. The loop fills them all: tracks 1 to 99, then the lead-out, each starting at the LBA
    // equal to its place n.
    toc[0] = toc[1] = 0xFF;
    toc[2] = 1;
    toc[3] = 99;
    for (size_t at = 4, n = 1; at + 8 <= toc.size(); at += 8, ++n) {
        toc[at + 1] = n % 2 ? 0x14 : 0x10;
        toc[at + 2] = n <= 99 ? static_cast<uint8_t>(n) : TocLeadOut;
        toc[at + 7] = static_cast<uint8_t>(n);
    }
    const TPlainToc plain = ParsePlainToc(toc);
    EXPECT_EQ(plain.TrackCount, 99u);
    EXPECT_TRUE(plain.HasLeadOut);
    EXPECT_EQ(plain.TrackEnd(98, 1000), 99);  // before the lead-out at 100

    // Three descriptors and a header of 1..5: three tracks.
    Bytes few = {0, 26, 1, 5, 0, 0x14, 1, 0, 0, 0, 0, 0, 0, 0x10, 2, 0, 0, 0, 0, 50, 0, 0x10, 0xAA, 0, 0, 0, 0, 80};
    // Data length 26 is the 2 track numbers after it plus 3 x 8 descriptor bytes: track 1 at LBA
    // 0, track 2 at 50 and the lead-out (0xAA) at 80. The zeros added by the resize lie beyond
    // that length, so the count below is 2 although the header names 5 as the last track.
    few.resize(TOCSize);
    const TPlainToc t = ParsePlainToc(few);
    EXPECT_EQ(t.TrackCount, 2u);
    EXPECT_EQ(t.TrackEnd(0, 1000), 49);
    EXPECT_EQ(t.TrackEnd(1, 1000), 79);

    // Sessions 1 to 200 exceed the limit of 99 and the length again exceeds the buffer, so only
    // whole 11-byte entries after the 4-byte header count.
    Bytes full(FullTOCSize, 0);
    full[0] = full[1] = 0xFF;
    full[2] = 1;
    full[3] = 200;
    const TFullToc f = ParseFullToc(full);
    EXPECT_EQ(f.DescriptorCount, (FullTOCSize - 4) / 11);
    EXPECT_EQ(f.SessionCount, 99u);
    EXPECT_TRUE(f.Tracks.empty());  // POINT 0 is no track

    EXPECT_FALSE(ParsePlainToc(Bytes(TOCSize, 0)).Found);
    // LBA 0 lies 150 frames after 0:0:0. So 0:2:0 gives 150 - 150 = 0, 0:0:0 would be -150 and is
    // held to 0, and 1:0:0 gives 4500 - 150 = 4350.
    EXPECT_EQ(MsfToLba(0, 2, 0), 0u);
    EXPECT_EQ(MsfToLba(0, 0, 0), 0u);
    EXPECT_EQ(MsfToLba(1, 0, 0), 4350u);
}

// A directory record with the name bytes given.
Bytes Record(const Bytes& Name, uint32_t Extent, uint32_t Length, uint8_t Flags) {
    // A record has an even length, so a pad byte follows a name of even length: 10 name bytes give
    // 33 + 10 + 1 = 44, 1 name byte gives 34. The total must fit the single byte r[0], which
    // limits names to 221 bytes.
    Bytes r(DirRecordFixedSize + Name.size() + (Name.size() % 2 == 0 ? 1 : 0), 0);
    r[0] = static_cast<uint8_t>(r.size());
    for (int i = 0; i < 4; ++i) {
        // Both numbers are stored twice, low byte first and then high byte first. For i = 0 the
        // low byte of Extent goes to r[2] and r[9], for i = 3 its high byte goes to r[5] and r[6].
        r[2 + i] = r[9 - i] = static_cast<uint8_t>(Extent >> (8 * i));
        r[10 + i] = r[17 - i] = static_cast<uint8_t>(Length >> (8 * i));
    }
    r[18] = 110, r[19] = 3, r[20] = 14, r[21] = 15, r[22] = 9, r[23] = 26;  // 2010-03-14 15:09:26
    r[25] = Flags;
    r[28] = r[31] = 1;
    r[32] = static_cast<uint8_t>(Name.size());
    std::copy(Name.begin(), Name.end(), r.begin() + DirRecordFixedSize);
    return r;
}
Bytes Text(const std::string& S) { return Bytes(S.begin(), S.end()); }

TEST(CdfsRecords, NamesAndChecks) {
    const struct {
        Bytes Name;
        bool Joliet;
        std::string Expected;
    } names[] = {{Text("README.TXT;1"), false, "README.TXT"},
                 {Text("NAME;"), false, "NAME;"},
                 {{0, 'A', 0, 'B'}, true, "AB"},
                 {{0, 'A', 0, 'B', 0, ';', 0, '1'}, true, "AB"},
                 {Text("A/B:C"), false, "A_B_C"},
                 {{0xC4, 'X'}, false, "\xC3\x84X"}};
    // A ";" is cut only with something after it, so "NAME;" stays whole. The 8-bit byte 0xC4 comes
    // out as the two UTF-8 bytes C3 84, while a Joliet name takes two bytes for one character.
    for (const auto& c : names) EXPECT_EQ(DirRecordName(c.Name, c.Joliet), c.Expected);
    EXPECT_TRUE(LooksLikeUcs2(Bytes{0, 'A'}));
    EXPECT_FALSE(LooksLikeUcs2(Bytes{'A', 'B', 'C'}));

    const Bytes good = Record(Text("FILE.TXT;1"), 30, 100, 0);
    EXPECT_TRUE(IsValidDirectoryRecord(good));
    const TIsoDirRecord r = DecodeDirRecord(good);
    // DOS years count from 1980 and DOS seconds in steps of two: 2010 gives 30, 26 seconds give
    // 13.
    EXPECT_EQ(r.DosDate(), (30 << 9) | (3 << 5) | 14);
    EXPECT_EQ(r.DosTime(), (15 << 11) | (9 << 5) | 13);
    // Each damage on its own.
    const auto damaged = [&](auto Change) {
        Bytes b = good;
        Change(b);
        return IsValidDirectoryRecord(b);
    };
    EXPECT_FALSE(damaged([](Bytes& b) { b.resize(b.size() - 1); }));  // the record runs past its buffer
    EXPECT_FALSE(damaged([](Bytes& b) { b[32] = 200; }));               // the name runs past the record
    EXPECT_FALSE(damaged([](Bytes& b) { b[6] ^= 1; }));                 // extent copies differ
    EXPECT_FALSE(damaged([](Bytes& b) { b[19] = 13; }));                // month 13
    // Length 0 cannot cover the fixed part; directories use such zeros as padding up to a sector's
    // end.
    EXPECT_FALSE(damaged([](Bytes& b) { b[0] = 0; }));

    Bytes joliet(VolumeDescriptorSize, 0);
    joliet[0] = 2;
    std::copy_n("CD001", 5, joliet.begin() + 1);
    EXPECT_FALSE(IsJolietDescriptor(joliet));  // an enhanced volume: 8-bit names
    joliet[88] = 0x25, joliet[89] = 0x2F, joliet[90] = 0x45;
    EXPECT_TRUE(IsJolietDescriptor(joliet));
    // The escape bytes are still in place, so this shows that type 2 is needed as well.
    joliet[0] = 1;
    EXPECT_FALSE(IsJolietDescriptor(joliet));
}

// A crafted disc: sector 16 a descriptor, 17 the terminator, directories from 20 on.
class TCraftedDisc {
public:
    explicit TCraftedDisc(uint32_t Sectors) : Data(size_t{Sectors} * 2048, 0) {}
    void Descriptor(uint32_t Sector, uint8_t Type, uint32_t RootExtent, uint32_t RootLength, bool JolietEscapes) {
        uint8_t* d = At(Sector);
        d[0] = Type;
        std::memcpy(d + 1, "CD001", 5);
        d[6] = 1;
        if (JolietEscapes) d[88] = 0x25, d[89] = 0x2F, d[90] = 0x45;
        const Bytes root = Record({0}, RootExtent, RootLength, 2);
        std::copy(root.begin(), root.end(), d + RootRecordOffset);
    }
    void Terminator(uint32_t Sector) {
        At(Sector)[0] = 255;
        std::memcpy(At(Sector) + 1, "CD001", 5);
    }
    // Records of a directory at Sector, "." and ".." first; returns the bytes used.
    uint32_t Directory(uint32_t Sector, const std::vector<Bytes>& Records, uint32_t Parent) {
        std::vector<Bytes> all = {Record({0}, Sector, 2048, 2), Record({1}, Parent, 2048, 2)};
        all.insert(all.end(), Records.begin(), Records.end());
        size_t at = 0;
        for (const Bytes& r : all) {
            if (at % 2048 + r.size() > 2048) at = (at / 2048 + 1) * 2048;  // records stay inside their sector
            std::copy(r.begin(), r.end(), At(Sector) + at);
            at += r.size();
        }
        return static_cast<uint32_t>(at);
    }
    // Sector must be below the count given to the constructor, as the pointer goes straight into
    // Data; a directory's records must fit the sectors that follow it.
    uint8_t* At(uint32_t Sector) { return Data.data() + size_t{Sector} * 2048; }
    std::vector<uint8_t> Data;
};

struct TWalked {
    uint64_t Visits = 0;
    std::vector<std::string> Names;
};

TWalked WalkRecursively(TCustomDirectory& Folder) {
    TWalked w;
    // ChildFilter outlives this function, so it is set for one walk and reset afterwards;
    // otherwise the setting would carry over into later walks.
    ChildFilter = {0, 0, 1};
    Folder.ForEachChild(
        [&w](TCustomItem& I, void*) {
            ++w.Visits;
            w.Names.push_back(I.GetName());
            return true;
        },
        nullptr);
    ChildFilter = {};
    return w;
}

// Mounts the crafted disc as a DVD of one data track and returns its track folder.
TCDFSDirectory* MountCrafted(TCDFSDrive& Drive, testing::TBufferDevice& Device) {
    // Length 18 is 2 + 2 x 8, so two descriptors, of which only the first is filled here: track 1
    // with control 0x14, whose bit 2 marks a data track.
    Device.TOC[1] = 18;
    Device.TOC[2] = Device.TOC[3] = 1;
    Device.TOC[5] = 0x14;
    Device.TOC[6] = 1;
    Drive.Device = &Device;
    // A failed mount, or below a first child of another type, gives null; the tests assert on the
    // result before they use it.
    if (!Drive.MountDrive(true, true)) return nullptr;
    Drive.AddDriveToTreeLeft();
    return dynamic_cast<TCDFSDirectory*>((*Drive.Root->Children)[0].get());
}

TEST(CdfsCraftedDisc, LoopingAndOversizedDirectoriesEnd) {
    testing::TDeviceGlobals g;
    TCraftedDisc disc(64);
    disc.Descriptor(16, 1, 20, 2048, false);
    disc.Terminator(17);
    std::vector<Bytes> root = {Record(Text("SELF"), 20, 2048, 2),          // the root again
                               Record(Text("BIG"), 21, 0xFFFFFFF0u, 2),    // far more than the disc
                               Record(Text(".."), 22, 2048, 2),            // a second parent
                               Record(Text("A"), 22, 2048, 2), Record(Text("B"), 22, 2048, 2),
                               Record(Text("F.TXT;1"), 40, 10, 0)};
    disc.Directory(20, root, 20);
    disc.Directory(21, {Record(Text("IN.BIN;1"), 40, 10, 0)}, 20);
    // 22 ... 37: each level names the next twice; 16 levels would be 65536 paths.
    for (uint32_t s = 22; s < 38; ++s)
        disc.Directory(s, {Record(Text("L"), s + 1, 2048, 2), Record(Text("R"), s + 1, 2048, 2)}, s - 1);
    // Records overlapping the sector end, and a length byte running off the data.
    disc.Directory(38, {}, 37);
    disc.At(38)[2047] = 200;
    testing::TBufferDevice device(disc.Data.data(), disc.Data.size(), 2048);
    TCDFSDrive drive;
    TCDFSDirectory* track = MountCrafted(drive, device);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->ChildCount(), 1u);
    auto* primary = dynamic_cast<TCDFSDirectory*>((*track->Children)[0].get());
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->GetName(), "ISO9660-Primary");
    primary->ReadChildren();
    std::vector<std::string> top;
    for (auto& c : *primary->Children) top.push_back(c->GetName());
    // The record named with the two characters ".." is no parent record for IsSelfOrParent, which
    // wants a single byte, yet it must not appear as an item. A and B both appear although they
    // share extent 22.
    EXPECT_EQ(top, (std::vector<std::string>{"SELF", "BIG", "A", "B", "F.TXT"}));  // no ".."
    // Opened by hand, the folder that is its own ancestor shows nothing.
    auto* self = dynamic_cast<TCDFSDirectory*>((*primary->Children)[0].get());
    self->ReadChildren();
    EXPECT_EQ(self->ChildCount(), 0u);
    // BIG starts at sector 21 of a 64-sector disc, so at most 43 sectors can be read. They hold 33
    // named records, IN.BIN and the L and R of sectors 22 to 37, which is well below the bound of
    // 100.
    auto* big = dynamic_cast<TCDFSDirectory*>((*primary->Children)[1].get());
    big->ReadChildren();
    EXPECT_GE(big->ChildCount(), 1u);  // what the sectors up to the disc's end hold
    EXPECT_LT(big->ChildCount(), 100u);

    // The bound holds only if a folder reached a second time, through A and B or through L and R,
    // is not entered again. IN.BIN must still turn up, so BIG's own content may not get lost with
    // the loops.
    const TWalked w = WalkRecursively(*track);
    EXPECT_LT(w.Visits, 100u);  // every folder once
    EXPECT_NE(std::find(w.Names.begin(), w.Names.end(), "IN.BIN"), w.Names.end());
}

TEST(CdfsCraftedDisc, SupplementaryVolumeIsJolietOnlyByItsEscapes) {
    testing::TDeviceGlobals g;
    for (bool escapes : {true, false}) {
        TCraftedDisc disc(32);
        disc.Descriptor(16, 1, 20, 2048, false);
        disc.Descriptor(17, 2, 21, 2048, escapes);
        disc.Terminator(18);
        disc.Directory(20, {Record(Text("AB.TXT;1"), 25, 5, 0)}, 20);
        // In UCS-2 these name bytes read "ab". Taken one by one they are four characters, and the
        // zeros are replaced as invalid in a file name: "_a_b".
        disc.Directory(21, {Record({0, 'a', 0, 'b'}, 25, 5, 0)}, 21);
        testing::TBufferDevice device(disc.Data.data(), disc.Data.size(), 2048);
        TCDFSDrive drive;
        TCDFSDirectory* track = MountCrafted(drive, device);
        ASSERT_NE(track, nullptr);
        ASSERT_EQ(track->ChildCount(), 2u);
        auto* supplementary = dynamic_cast<TCDFSDirectory*>((*track->Children)[1].get());
        EXPECT_EQ(supplementary->GetName(), "ISO9660-Supplementary");
        // A walk reads the unopened directories for itself and leaves them unopened.
        EXPECT_EQ(WalkRecursively(*track).Names,
                  (std::vector<std::string>{"ISO9660-Primary", "ISO9660-Supplementary", "AB.TXT",
                                            escapes ? "ab" : "_a_b"}));
        EXPECT_FALSE(supplementary->ChildrenRead());
        supplementary->ReadChildren();
        ASSERT_EQ(supplementary->ChildCount(), 1u);
        EXPECT_EQ((*supplementary->Children)[0]->GetName(), escapes ? "ab" : std::string("_a_b", 4)) << escapes;
    }
}

TEST(CdfsCraftedDisc, ZeroPaddingAtASectorsEndLeadsToTheNextSector) {
    testing::TDeviceGlobals g;
    TCraftedDisc disc(32);
    disc.Descriptor(16, 1, 20, 4096, false);
    disc.Terminator(17);
    std::vector<Bytes> files;
    for (int i = 0; i < 60; ++i) files.push_back(Record(Text("FILE_NUMBER_" + std::to_string(100 + i) + ".TXT;1"), 30, 1, 0));
    // Each name has 21 bytes and makes a 54-byte record. After the 68 bytes of "." and "..", 36
    // files fit up to offset 2012. The next would end at 2066, so it starts at 2048, and the
    // remaining 24 files end at 3344.
    const uint32_t used = disc.Directory(20, files, 20);
    ASSERT_GT(used, 2048u);  // the records go on in the second sector
    ASSERT_LE(used, 4096u);
    testing::TBufferDevice device(disc.Data.data(), disc.Data.size(), 2048);
    TCDFSDrive drive;
    TCDFSDirectory* track = MountCrafted(drive, device);
    ASSERT_NE(track, nullptr);
    TCustomDirectory* primary = (*track->Children)[0]->AsDirectory();
    primary->ReadChildren();
    ASSERT_EQ(primary->ChildCount(), 60u);
    // This file lies in the second sector, so it is found only if reading goes on past the zeros
    // at 2012 to 2047.
    EXPECT_EQ((*primary->Children)[59]->GetName(), "FILE_NUMBER_159.TXT");
}

TEST(CdfsSessionRecords, FoldersAndFilesKeepTheirFields) {
    TCDFSDirectory folder;
    folder.SetName("docs");
    folder.RecordSector = 20, folder.RecordOffset = 0x1234, folder.Extent = 0x01020304, folder.DataLength = 4096;
    auto file = std::make_unique<TCDFSFile>();
    file->SetName("a.txt");
    file->RecordSector = 21, file->RecordOffset = 68, file->Extent = 0xA0B0C0D0, file->Size = 77;
    folder.AddChild(std::move(file));
    TMemoryStream stream;
    ASSERT_TRUE(folder.SaveToStream(stream));
    // After the save the stream stands at its end, so it is rewound before the load.
    stream.SetPosition(0);
    TCDFSDrive drive;
    TCDFSDirectory back;
    back.Drive = &drive;
    ASSERT_TRUE(back.LoadFromStream(stream));
    // The load must consume exactly what the save wrote, or whatever follows in a longer stream
    // would be read from the wrong place.
    EXPECT_EQ(stream.Position(), stream.Size());
    EXPECT_EQ(back.GetName(), "docs");
    EXPECT_EQ(back.RecordOffset, 0x1234);
    EXPECT_EQ(back.Extent, 0x01020304u);
    EXPECT_EQ(back.DataLength, 4096u);
    ASSERT_EQ(back.ChildCount(), 1u);
    auto* f = dynamic_cast<TCDFSFile*>((*back.Children)[0].get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetName(), "a.txt");
    EXPECT_EQ(f->RecordSector, 21u);
    EXPECT_EQ(f->RecordOffset, 68);
    EXPECT_EQ(f->Extent, 0xA0B0C0D0u);
    EXPECT_EQ(f->Size, 77u);
}

}  // namespace
}  // namespace rec
