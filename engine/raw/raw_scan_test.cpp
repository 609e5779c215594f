// The signature scan over an image of real files (Pillow pictures, zipfile
// archives, gsf compound files, AVI, WAV, MP3 and MPEG streams) laid at sector
// boundaries: every find has its start, type, size and name, Office finds get
// their types, and every find saves byte-exact. Then the raw drive, its files
// and streams on crafted media: sizes raised by the lost-file options, sector
// numbers beyond 32 bits, failed targets, writes and reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "engine/devices/device_services.h"
#include "engine/devices/local_device.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/model/save_target.h"
#include "engine/raw/file_sig_database.h"
#include "engine/raw/raw_analyser.h"
#include "engine/raw/raw_drive.h"
#include "engine/raw/raw_scan_feed.h"
#include "foundation/message_box.h"
#include "foundation/testing_temp_dir.h"
#include "tests/fixtures/fake_device.h"
#include "tests/fixtures/file_size_limit.h"
#include "tests/fixtures/raw_fixture_images.h"

namespace rec {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, because the iterators of a failed stream
// are at their end at once.
std::string FileBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Fixture(const std::string& Name) { return testing::RawFixtureDir() + "/" + Name; }

// A medium of Sectors zero sectors in memory, and bytes put into it.
struct TMemDevice : testing::TMemoryDevice {
    // Sectors are fixed at 512 bytes here, and Put counts its offsets by the same figure.
    explicit TMemDevice(uint64_t Sectors) : TMemoryDevice(std::vector<uint8_t>(Sectors * 512, 0)) {}
    // Nothing checks the range, so Sector * 512 + Data.size() must stay within the medium. The
    // length comes from Data.size(), so zero bytes inside Data are copied too.
    void Put(uint64_t Sector, const std::string& Data) {
        std::memcpy(Bytes.data() + Sector * 512, Data.data(), Data.size());
    }
};

// One found file as the tests compare it.
struct TFind {
    uint64_t Sector;
    std::string Ext;
    uint64_t Size;
    std::string Name;
    // EXPECT_EQ on vectors of finds compares through this operator, so a difference in any one of
    // the four fields fails the test.
    bool operator==(const TFind&) const = default;
};
// GoogleTest prints a find through this operator when a comparison fails; without it the message
// would show raw bytes.
std::ostream& operator<<(std::ostream& O, const TFind& F) {
    return O << F.Sector << " " << F.Ext << " " << F.Size << " " << F.Name;
}

// Walks the tree with a stack of its own instead of recursion. Folders are visited in no useful
// order, which the sort at the end makes up for. The pointers belong to the tree, so the drive
// that owns it has to outlive the list.
std::vector<TRawFile*> FilesBelow(TCustomDirectory& Top) {
    std::vector<TRawFile*> files;
    std::vector<TCustomDirectory*> todo{&Top};
    while (!todo.empty()) {
        TCustomDirectory* d = todo.back();
        todo.pop_back();
        // A folder whose child list was never made counts as empty.
        if (!d->Children) continue;
        for (auto& c : *d->Children) {
            if (auto* f = dynamic_cast<TRawFile*>(c.get())) files.push_back(f);
            if (TCustomDirectory* sub = c->AsDirectory()) todo.push_back(sub);
        }
    }
    // Ascending start sectors give the result a fixed order, whatever folder a find lies in.
    // Expected lists must therefore be written in that order as well.
    std::sort(files.begin(), files.end(), [](TRawFile* A, TRawFile* B) { return A->StartSector < B->StartSector; });
    return files;
}

// Copies the compared fields out of the files, so the result stays usable after the drive is gone.
std::vector<TFind> Finds(TCustomDirectory& Top) {
    std::vector<TFind> r;
    for (TRawFile* f : FilesBelow(Top)) r.push_back({f->StartSector, f->Extension, f->Size, f->GetName()});
    return r;
}

class RawTest : public ::testing::Test {
protected:
    // The globals MainForm and SaveContext and the message handler are set up anew for each test.
    // The index is built after Reload, from the signatures just loaded.
    void SetUp() override {
        Db.FileName = SHIPPED_FILESIG_DB;
        Db.Reload();
        Db.BuildIndex();
        Form.FileSigDB = &Db;
        Form.Options = &Options;
        MainForm = &Form;
        SaveContext = TSaveContext();
        // Boxes are answered with OK at once, so no test waits for a user, and their texts are
        // kept for Asked.
        SetMessageBoxHandler([this](const std::string& Text, const std::string&, unsigned) {
            Boxes.push_back(Text);
            return IDOK;
        });
    }
    // MainForm and the handler refer to members of this fixture, so both must be let go before it
    // is destroyed.
    void TearDown() override {
        MainForm = nullptr;
        SaveContext = TSaveContext();
        SetMessageBoxHandler(nullptr);
    }
    // A device scan of the whole device; the raw drive it made.
    std::unique_ptr<TRawdrive> ScanDevice(TDevice& Device) {
        TRawAnalyser a;
        a.AnalyseSecStart(&Device);
        // The last sector is inclusive: a device of 300 sectors is fed from 0 to 299.
        EXPECT_TRUE(FeedRawAnalyser(a, Device, 0, Device.TotalSec - 1));
        std::unique_ptr<TCustomDrive> added;
        a.OnAddDrive = [&](std::unique_ptr<TCustomDrive> D) { added = std::move(D); };
        a.AnalyseSecStop(true);
        // The cast is unchecked and relies on the analyser adding nothing but raw drives.
        return std::unique_ptr<TRawdrive>(static_cast<TRawdrive*>(added.release()));
    }
    // Looks at all the boxes since the test began, because the list is not emptied between the
    // parts of a test.
    bool Asked(const std::string& Part) const {
        for (auto& b : Boxes)
            if (b.find(Part) != std::string::npos) return true;
        return false;
    }

    TFileSigDataBase Db;
    TOptions Options{nullptr};
    TMainFormDouble Form;
    std::vector<std::string> Boxes;
    test_support::TTempDir Target;
};

// Throws when the image cannot be opened, so a missing fixture fails the test at once instead of
// looking like a scan without finds.
struct TOpenedImage {
    TImageFileDevice Device;
    explicit TOpenedImage(const std::string& Path) {
        Device.BytesPerSec = 512;
        if (!Device.OpenImageFile(Path)) throw std::runtime_error("cannot open " + Path);
    }
};

// Source names the file below src/ that the find was made from; "-" means there is none and the
// bytes of the image itself are the reference.
struct TExpected {
    TFind Find;
    std::string Source;
};

// Each line holds six fields parted by tabs: mode, sector, extension, size, name and source.
// Numbers are converted only on lines of the wanted mode, so lines of another kind may hold any
// text there. The lines must be in ascending sector order to match Finds.
std::vector<TExpected> Manifest(const std::string& Mode) {
    std::vector<TExpected> r;
    std::ifstream in(Fixture("mixed.tsv"));
    for (std::string line; std::getline(in, line);) {
        std::stringstream ss(line);
        std::string mode, sector, ext, size, name, source;
        std::getline(ss, mode, '\t');
        std::getline(ss, sector, '\t');
        std::getline(ss, ext, '\t');
        std::getline(ss, size, '\t');
        std::getline(ss, name, '\t');
        std::getline(ss, source, '\t');
        if (mode == Mode) r.push_back({{std::stoull(sector), ext, std::stoull(size), name}, source});
    }
    return r;
}

// Scans the same image twice, since the MPEG options change which finds are expected; the manifest
// has a set of lines for each mode.
TEST_F(RawTest, ScanFindsEveryFileWithItsStartTypeAndSizeAndSavesItByteExact) {
    TOpenedImage img(Fixture("mixed.img"));
    const std::string image = FileBytes(Fixture("mixed.img"));
    for (const bool mpeg : {false, true}) {
        SCOPED_TRACE(mpeg ? "MPEG scanners on" : "MPEG scanners off");
        Options.FindMPEGAudio = Options.FindMPEGVideo = mpeg;
        std::unique_ptr<TRawdrive> drive = ScanDevice(img.Device);
        ASSERT_TRUE(drive);
        const std::vector<TExpected> expected = Manifest(mpeg ? "on" : "off");
        std::vector<TFind> want;
        for (const TExpected& e : expected) want.push_back(e.Find);
        EXPECT_EQ(Finds(*drive->Root), want);
        EXPECT_EQ(drive->Name, "RawFS (" + std::to_string(want.size()) + " lost files)");
        // Comparing the masked flags with the mask itself requires every bit of dfFoundByScan, not
        // just one of them.
        EXPECT_EQ(drive->Flags & dfFoundByScan, dfFoundByScan);
        // Type folders carry the type description after the Office detection.
        for (auto& c : *drive->Root->Children) EXPECT_NE(c->GetName().find(", "), std::string::npos) << c->GetName();

        // Each pass saves into its own folder, because both passes find files of the same names.
        const std::string out = Target / (mpeg ? "on" : "off");
        fs::create_directory(out);
        SaveContext.TargetRoot = out + "/";
        const std::vector<TRawFile*> files = FilesBelow(*drive->Root);
        // The loop below pairs files and expected entries by index, so unequal counts have to end
        // the test here.
        ASSERT_EQ(files.size(), expected.size());
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i]->GetName());
            ASSERT_TRUE(files[i]->SaveTo(out + "/"));
            const std::string saved = FileBytes(out + "/" + files[i]->GetName());
            const std::string& src = expected[i].Source;
            if (src != "-")
                EXPECT_EQ(saved, FileBytes(Fixture("src/" + src)));
            else
                EXPECT_EQ(saved, image.substr(files[i]->StartSector * 512, files[i]->Size));
        }
        EXPECT_TRUE(Boxes.empty());
    }
}

// Covers two things: the condition given to archives and Office files, and a round trip of the
// finds through a stream.
TEST_F(RawTest, ZipFindsKeepTheirConditionAndSessionsKeepTheFinds) {
    TOpenedImage img(Fixture("mixed.img"));
    std::unique_ptr<TRawdrive> drive = ScanDevice(img.Device);
    ASSERT_TRUE(drive);
    for (TRawFile* f : FilesBelow(*drive->Root))
        if (f->Extension == "ZIP" || f->Extension == "DOCX" || f->Extension == "XLSX" || f->Extension == "DOC") {
            EXPECT_EQ(f->Condition, cndGood) << f->GetName();
        }
    // The top folders' records read back into a new raw drive.
    TMemoryStream s;
    // Records are written from the first drive and read by a second one, which needs its device
    // and a mounted root before it can take them. The stream is rewound in between, as writing
    // leaves it at its end.
    ASSERT_TRUE(drive->SaveRootItems(s));
    TRawdrive loaded;
    loaded.Device = &img.Device;
    ASSERT_TRUE(loaded.MountDrive(true, false));
    s.SetPosition(0);
    ASSERT_TRUE(loaded.LoadRootItems(s));
    EXPECT_EQ(Finds(*loaded.Root), Finds(*drive->Root));
    // Loaded files must point at the drive that loaded them; they read their sectors through it.
    for (TRawFile* f : FilesBelow(*loaded.Root)) EXPECT_EQ(f->Drive, &loaded);
}

// Two phases examine the finds, first the archives and then the compound files. Each is cancelled
// during its first file, so just one file of each kind moves to its Office folder: sector 54 to
// DOCX and sector 67 to DOC.
TEST_F(RawTest, CancellingTheOfficeDetectionLeavesTheRestInTheirFolders) {
    TOpenedImage img(Fixture("mixed.img"));
    TStatusDialog dialog([] { return 0u; });
    StatusDialog = &dialog;
    // The user cancels while the first file of each phase is examined.
    Form.OnProcessMessages = [&] { dialog.Cancelled = 1; };
    std::unique_ptr<TRawdrive> drive = ScanDevice(img.Device);
    // The dialog and the lambda's reference to it are local to this test, so the global and the
    // form's hook are cleared before they go out of scope.
    StatusDialog = nullptr;
    Form.OnProcessMessages = nullptr;
    ASSERT_TRUE(drive);
    // Start sectors grouped by folder name, ascending since FilesBelow sorts them. A folder that
    // does not exist yields an empty list and fails its comparison.
    std::map<std::string, std::vector<uint64_t>> byFolder;
    for (TRawFile* f : FilesBelow(*drive->Root)) byFolder[f->Parent->GetName()].push_back(f->StartSector);
    // The second phase starts anew and is cancelled after its first file as well.
    EXPECT_EQ(byFolder["DOCX, DOCX File"], (std::vector<uint64_t>{54}));
    // Finds the cancelled phase did not examine stay, the header inside the
    // last archive (sector 200) as well: nothing learnt its length.
    EXPECT_EQ(byFolder["ZIP, ZIP File"], (std::vector<uint64_t>{59, 64, 197, 200}));
    EXPECT_EQ(byFolder["DOC, DOC File"], (std::vector<uint64_t>{67}));
    EXPECT_EQ(byFolder["MOF, MOF File"], (std::vector<uint64_t>{82}));
    // The cancel mark is taken back and the form enabled again, so one cancelled detection does
    // not stop what the user starts next.
    EXPECT_EQ(dialog.Cancelled, 0);
    EXPECT_TRUE(Form.Enabled());
}

// On a medium of zeros nothing matches, so no drive is made: the handler stays silent even though
// the stop asks for the drive to be added.
TEST_F(RawTest, ADeviceScanWithoutFindsAddsNoDrive) {
    TMemDevice dev(300);
    TRawAnalyser a;
    a.AnalyseSecStart(&dev);
    bool added = false;
    a.OnAddDrive = [&](std::unique_ptr<TCustomDrive>) { added = true; };
    ASSERT_TRUE(FeedRawAnalyser(a, dev, 0, 299));
    a.AnalyseSecStop(true);
    EXPECT_FALSE(added);
    EXPECT_EQ(a.DrivesAdded, 0u);
    EXPECT_FALSE(a.FoundDrive);
}

// The JPEG at sector 20 ends at the PDF in sector 22, which makes 1,024 bytes; the lower limit
// raises it to 4,096, so it reaches over the PDF's start up to sector 28. The PDF must still be
// closed by the find at sector 50, and that one by the end of the medium at sector 60.
TEST_F(RawTest, RaisedSizesDoNotFreezeLaterFinds) {
    Options.limitLostMinSize = Options.limitLostMaxSize = true;
    Options.LostMinSize = 4096;
    TMemDevice dev(60);
    const std::string jpg("\xFF\xD8\xFF\xE0", 4);
    dev.Put(0, jpg);
    dev.Put(20, jpg);
    dev.Put(22, "%PDF-1.4");
    dev.Put(50, jpg);
    std::unique_ptr<TRawdrive> drive = ScanDevice(dev);
    ASSERT_TRUE(drive);
    const std::vector<TFind> want = {{0, "JPG", 20 * 512, "sector 0.JPG"},
                                     {20, "JPG", 4096, "sector 20.JPG"},  // two sectors, raised
                                     {22, "PDF", 28 * 512, "sector 22.PDF"},
                                     {50, "JPG", 10 * 512, "sector 50.JPG"}};
    EXPECT_EQ(Finds(*drive->Root), want);
}

TEST_F(RawTest, FormatEndsStopAtTheNextFindAndNeedEveryByteOfTheFile) {
    // A JPEG scan whose end-of-image lies in sector 4, behind a PNG that
    // starts in sector 2: the look-ahead sees the end, the next find bounds it.
    const std::string scan("\xFF\xD8\xFF\xDA\x00\x03\x01\x11\x22", 9);
    const std::string eoi("\x33\xFF\xD9", 3);
    TMemDevice dev(20);
    dev.Put(0, scan);
    dev.Put(2, std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16));
    dev.Put(4, eoi);
    std::unique_ptr<TRawdrive> drive = ScanDevice(dev);
    ASSERT_TRUE(drive);
    // The PNG breaks after its header chunk: it runs to the end of the medium.
    EXPECT_EQ(Finds(*drive->Root), (std::vector<TFind>{{0, "JPG", 2 * 512, "sector 0.JPG"},
                                                       {2, "PNG", 18 * 512, "sector 2.PNG"}}));

    // Size fields too end at the next find, but a video's: it holds streams of every kind.
    for (const char* riff : {"WAVE", "AVI "}) {
        SCOPED_TRACE(riff);
        TMemDevice dev3(20);
        // The size field is little-endian: 0x13F8 is 5,112, and the 8 bytes in front of the
        // counted part make 5,120. That is ten sectors, well past the PNG in sector 4.
        dev3.Put(0, std::string("RIFF\xF8\x13\0\0", 8) + riff);  // 5,120 bytes with its header
        dev3.Put(4, std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16));
        std::unique_ptr<TRawdrive> riffDrive = ScanDevice(dev3);
        ASSERT_TRUE(riffDrive);
        const std::vector<TFind> finds = Finds(*riffDrive->Root);
        ASSERT_EQ(finds.size(), 2u);
        // The WAVE is cut to the four sectors before the PNG, 2,048 bytes, while the AVI keeps its
        // full 5,120.
        EXPECT_EQ(finds[0].Size, std::string(riff) == "AVI " ? 5120u : 4 * 512u);
    }

    // A search that passes over sectors 1 and 2 (clusters in use) has not
    // seen all of the file: the end in sector 3 is not taken.
    TMemDevice dev2(8);
    dev2.Put(0, scan);
    dev2.Put(3, eoi);
    TRawdrive host;
    host.Device = &dev2;
    host.MountDrive(true, false);
    TRawAnalyser a;
    a.AnalyseSecStart(&host, host.OtherLost.get());
    std::vector<uint8_t> sector(512);
    // Sectors 1 and 2 are left out. The last sector seen is 4, so the find runs from 0 to 4 and
    // gets five sectors, not the eight of the medium.
    for (const uint64_t s : {0, 3, 4}) {
        ASSERT_TRUE(host.ReadSec(1, sector.data(), false, s));
        a.AnalyseSec(&dev2, s, sector.data(), 512);
    }
    a.AnalyseSecStop(false);
    EXPECT_EQ(Finds(*host.OtherLost), (std::vector<TFind>{{0, "JPG", 5 * 512, "sector 0.JPG"}}));
}

// A search inside a drive puts its finds into the folder given to AnalyseSecStart and adds no
// drive of its own.
TEST_F(RawTest, DriveSearchesPutTheirFindsBelowTheTargetFolder) {
    TMemDevice dev(40);
    dev.Put(10, std::string("\xFF\xD8\xFF", 3));
    TRawdrive host;  // stands for any mounted drive: the finds read through its ReadSec
    host.Device = &dev;
    // The drive starts at device sector 5, so the JPEG in device sector 10 is found at drive
    // sector 5.
    host.PartOfs = 5;
    host.MountDrive(true, false);
    TRawAnalyser a;
    a.AnalyseSecStart(&host, host.OtherLost.get());
    std::vector<uint8_t> sector(512);
    // The drive has 40 - 5 = 35 sectors. The find at sector 5 runs to their end, which gives the
    // 30 sectors expected below.
    for (uint64_t s = 0; s < 35; ++s) {
        ASSERT_TRUE(host.ReadSec(1, sector.data(), false, s));
        a.AnalyseSec(&dev, s, sector.data(), 512);
    }
    a.AnalyseSecStop(false);
    EXPECT_EQ(Finds(*host.OtherLost), (std::vector<TFind>{{5, "JPG", 30 * 512, "sector 5.JPG"}}));
    EXPECT_EQ(a.FileCount, 1u);
    EXPECT_EQ(a.DrivesAdded, 0u);
}

// A medium far beyond 32-bit sector numbers: sector s holds s in its first bytes.
class THugeDevice : public TDevice {
public:
    // 2^34 sectors of 512 bytes are 8 TiB; nothing is stored, as ReadRaw makes up each sector when
    // it is asked for.
    THugeDevice() {
        TotalSec = uint64_t{1} << 34;
        BytesPerSec = 512;
    }
    bool ReadRaw(uint32_t Count, void* Buffer, uint64_t LBA) override {
        auto* p = static_cast<uint8_t*>(Buffer);
        for (uint64_t s = LBA; s < LBA + Count; ++s, p += 512) {
            std::memset(p, 0, 512);
            // The number goes to bytes 8 to 15, which leaves the first bytes free for the JPEG
            // signature.
            std::memcpy(p + 8, &s, 8);
            if (s == Jpeg) std::memcpy(p, "\xFF\xD8\xFF\xE1", 4);
        }
        return true;
    }
    // This is 4294967301. Cut to 32 bits it would become 5, so a lost upper half shows in the name
    // as well as in the data read.
    uint64_t Jpeg = (uint64_t{1} << 32) + 5;
};

TEST_F(RawTest, SectorNumbersBeyond32BitsReachTheFileAndItsStream) {
    THugeDevice dev;
    TRawAnalyser a;
    a.AnalyseSecStart(&dev);
    std::vector<uint8_t> sector(512);
    // Only six sectors around the signature are fed, two before it and four from it on; the file
    // therefore gets four sectors.
    for (uint64_t s = dev.Jpeg - 2; s < dev.Jpeg + 4; ++s) {
        ASSERT_TRUE(dev.ReadSec(1, sector.data(), false, s));
        a.AnalyseSec(&dev, s, sector.data(), 512);
    }
    a.AnalyseSecStop(false);
    // No handler takes the drive here, so it is read from the analyser, which must outlive the
    // files used below.
    ASSERT_TRUE(a.FoundDrive);
    const std::vector<TRawFile*> files = FilesBelow(*a.FoundDrive->Root);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->GetName(), "sector 4294967301.JPG");
    EXPECT_EQ(files[0]->Size, 4u * 512);
    std::unique_ptr<TStream> s = files[0]->CreateStream(true);
    std::vector<uint8_t> data(4 * 512);
    ASSERT_EQ(s->Read(data.data(), static_cast<int64_t>(data.size())), 4 * 512);
    // Each sector read through the stream has to carry its own full number, which proves that the
    // 64-bit start reached the device.
    for (uint64_t k = 0; k < 4; ++k) {
        uint64_t stored = 0;
        std::memcpy(&stored, data.data() + k * 512 + 8, 8);
        EXPECT_EQ(stored, dev.Jpeg + k);
    }
}

// A raw file of Size bytes from sector 2 of a memory medium (sector s filled with s).
struct TRawFixture {
    TMemDevice Device{16};
    TRawdrive Drive;
    TRawFile File;
    explicit TRawFixture(uint64_t Size) {
        for (uint64_t s = 0; s < 16; ++s) std::memset(Device.Bytes.data() + s * 512, static_cast<int>(s), 512);
        Drive.Device = &Device;
        Drive.MountDrive(true, false);
        File.Drive = &Drive;
        File.StartSector = 2;
        File.Size = Size;
        File.SetName("sector 2.BIN");
    }
};

// Follows the position through seeks that are refused and a read that starts inside a sector.
TEST_F(RawTest, StreamsSeekWithinTheFileAndReadFromMidSector) {
    TRawFixture f(1500);
    TRawStream s(&f.File);
    // Seeking to the end reports the size but leaves the position at 0.
    EXPECT_EQ(s.Seek(0, TSeekOrigin::soEnd), 1500);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.Seek(1500, TSeekOrigin::soBeginning), 0);  // at the size: stays
    EXPECT_EQ(s.Seek(700, TSeekOrigin::soBeginning), 700);
    // 700 + 5,000 lies past the size, so the position stays at 700.
    EXPECT_EQ(s.Seek(5000, TSeekOrigin::soCurrent), 700);
    std::vector<uint8_t> b(2000, 0xEE);
    ASSERT_EQ(s.Read(b.data(), 2000), 800);  // cut at the size
    // Byte 700 is byte 188 of medium sector 3. That sector supplies 1,024 - 700 = 324 bytes,
    // indexes 0 to 323, and the other 476 come from sector 4.
    EXPECT_EQ(b[0], 3);                       // byte 700 lies in the file's second sector
    EXPECT_EQ(b[323], 3);
    EXPECT_EQ(b[324], 4);
    EXPECT_EQ(b[799], 4);
    // The read before it ended at the size, so nothing is left and the answer is 0, not an error.
    EXPECT_EQ(s.Read(b.data(), 10), 0);
}

// Each block makes its own file, so the cases share just the target folder, the options and the
// boxes collected.
TEST_F(RawTest, SaveToReportsWhatReachedTheTarget) {
    SaveContext.TargetRoot = Target.Path() + "/";
    {
        SCOPED_TRACE("an empty file");
        TRawFixture f(0);
        EXPECT_TRUE(f.File.SaveTo(Target.Path() + "/"));
        EXPECT_EQ(FileBytes(Target / "sector 2.BIN"), "");
    }
    {
        SCOPED_TRACE("a target that cannot be made");
        TRawFixture f(600);
        // A plain file takes the name that the target folder would need, so the folder cannot be
        // created.
        std::ofstream(Target / "plain").put('x');
        EXPECT_FALSE(f.File.SaveTo(Target / "plain/"));
    }
    {
        SCOPED_TRACE("a sector that cannot be read");
        TRawFixture f(3 * 512);
        f.File.SetName("bad.BIN");
        // The file covers sectors 2 to 4, so only its last sector fails. Both ignore options are
        // off, which makes the failure end the save.
        f.Device.Bad.insert(4);
        Options.IgnoreAllErrors = Options.ignoreAllBadSec = false;
        EXPECT_FALSE(f.File.SaveTo(Target.Path() + "/"));
        EXPECT_TRUE(Asked("Could not read source file"));
        // The two sectors read before the failure stay in the target, though SaveTo reports false.
        EXPECT_EQ(FileBytes(Target / "bad.BIN"), std::string(512, '\2') + std::string(512, '\3'));
    }
    {
        SCOPED_TRACE("a write that fails");
        TRawFixture f(4000);
        f.File.SetName("big.BIN");
        bool ok = true;
        {
            testing::TFileSizeLimit limit(1000);
            ok = f.File.SaveTo(Target.Path() + "/");
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(Asked("Could not write to destination file"));
    }
    // Both starting values are tried: a save that left the switch at one fixed value would pass
    // for only one of them.
    for (const uint8_t cache : {0, 1}) {
        SCOPED_TRACE("the cache switch is put back");
        TRawFixture f(700);
        f.File.SetName("c" + std::to_string(cache) + ".BIN");
        f.Device.UseCache = cache;
        EXPECT_TRUE(f.File.SaveTo(Target.Path() + "/"));
        EXPECT_EQ(f.Device.UseCache, cache);
    }
}

// The medium itself is readable here; the drive's flag alone has to make the save fail.
TEST_F(RawTest, UnreadableDrivesSaveNothing) {
    TRawFixture f(600);
    f.Drive.Flags |= dfUnreadable;
    SaveContext.TargetRoot = Target.Path() + "/";
    EXPECT_FALSE(f.File.SaveTo(Target.Path() + "/"));
}

// The folder is added last and has the name that sorts last, yet it must come first under either
// column.
TEST_F(RawTest, RawFoldersSortFoldersFirstThenByColumn) {
    TRawDirectory d;
    d.EnsureChildren();
    auto add = [&](uint64_t Sector, uint64_t Size) {
        auto f = std::make_unique<TRawFile>();
        f->StartSector = Sector;
        f->Size = Size;
        f->SetName("sector " + std::to_string(Sector) + ".JPG");
        d.AddChild(std::move(f));
    };
    add(300, 5);
    add(7, 900);
    // This sector is 2^32; compared in 32 bits it would count as 0 and come before sector 7.
    add(4294967296ull, 1);
    AddToTypeFolder(d, "ZZZ", nullptr);
    // Column 3 orders by start sector as a number. Ordered as text, "sector 300.JPG" would come
    // before "sector 7.JPG".
    d.Sort(true, 3);
    std::vector<std::string> names;
    for (auto& c : *d.Children) names.push_back(c->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"ZZZ", "sector 7.JPG", "sector 300.JPG", "sector 4294967296.JPG"}));
    // Column 1 orders by size, so the one-byte file follows the folder at index 0.
    d.Sort(true, 1);
    EXPECT_EQ((*d.Children)[1]->GetName(), "sector 4294967296.JPG");
}

// The drive has no device; the call must show its message, return false and leave the root empty.
TEST_F(RawTest, FindLostDataOnARawDriveOnlyExplains) {
    TRawdrive d;
    d.CreateRootItems();
    EXPECT_FALSE(d.FindLostData());
    EXPECT_TRUE(Asked("Raw file system"));
    EXPECT_EQ(d.Root->ChildCount(), 0u);
}

}  // namespace
}  // namespace rec
