// CD/DVD drives played through the optical transport: TOC answers built here,
// data sectors from ISO images that xorriso made, synthetic audio sectors.
#include "engine/cdfs/cdfs_drive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/devices/device_list.h"
#include "engine/devices/local_device.h"
#include "engine/dialogs/cd_sector_dialog.h"
#include "engine/drives/drive_list.h"
#include "engine/model/save_target.h"
#include "engine/model/tree_view.h"
#include "foundation/stream.h"
#include "foundation/testing_temp_dir.h"
#include "tests/fixtures/fake_device.h"
#include "tests/fixtures/fake_optical_disc.h"
#include "tests/fixtures/ntfs_image.h"

namespace rec {
namespace {

using testing::FullTocPoint;
using testing::TFakeDisc;
using testing::TocAnswer;
using testing::TocTrack;

// First sector of the second session in the CD-Extra test. The image is loaded at this address,
// and both TOC answers and the disc's total size are built from it, so they have to move together.
constexpr uint32_t Session2Start = 14400;

// The function-local static makes the Python builder run once per test process, and later calls
// reuse the path. If the lambda throws, the static stays uninitialised, so the next call runs the
// builder again.
const std::string& IsoDir() {
    static const std::string dir = [] {
        const std::string out = std::string(RECOVERY_TEST_BINARY_DIR) + "/fixtures/iso";
        if (testing::RunTool({"python3", std::string(RECOVERY_TEST_SOURCE_DIR) + "/tests/fixtures/iso_images.py", out}) != 0)
            throw std::runtime_error("the ISO image builder failed");
        return out;
    }();
    return dir;
}

// Length of an image in 2048-byte data sectors. joliet.iso comes to 1774 sectors, that is
// 3,633,152 bytes. The division drops a partial last sector, and file_size throws when the image
// does not exist.
uint32_t IsoSectors(const std::string& Name) {
    return static_cast<uint32_t>(std::filesystem::file_size(IsoDir() + "/" + Name) / 2048);
}

// A file that cannot be opened yields an empty vector rather than an error, so check the size
// before indexing into the result.
std::vector<uint8_t> ReadAll(const std::string& Path) {
    std::ifstream f(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Looks up a direct child by exact name and returns the first match. Accepting a null folder lets
// lookups be nested, so a missing level ends in one null result instead of a crash. The folder
// keeps ownership of the returned item.
TCustomItem* Child(TCustomDirectory* Folder, const std::string& Name) {
    if (!Folder) return nullptr;
    // Folders are filled on demand: a null child list means not read yet, which differs from a
    // list that is empty.
    if (!Folder->Children) Folder->ReadChildren();
    for (auto& c : *Folder->Children)
        if (c->GetName() == Name) return c.get();
    return nullptr;
}
// Null both when the name is missing and when the item is not a directory, so the result can be
// passed straight on to Child, Sub or Names.
TCustomDirectory* Sub(TCustomDirectory* Folder, const std::string& Name) {
    TCustomItem* c = Child(Folder, Name);
    return c ? c->AsDirectory() : nullptr;
}
// Returns the names in child order, so comparing with a vector checks the order as well as the
// content. A null folder gives an empty list and the comparison then fails normally.
std::vector<std::string> Names(TCustomDirectory* Folder) {
    std::vector<std::string> out;
    if (!Folder) return out;
    if (!Folder->Children) Folder->ReadChildren();
    for (auto& c : *Folder->Children) out.push_back(c->GetName());
    return out;
}

// Saves every file below Folder into Dir, folders as folders.
void SaveTree(TCustomDirectory& Folder, const std::string& Dir, int& Failed) {
    if (!Folder.Children) Folder.ReadChildren();
    for (auto& c : *Folder.Children) {
        if (TCustomDirectory* d = c->AsDirectory()) {
            // create_directory makes a single level, so the folder has to exist before the
            // recursion saves anything into it.
            std::filesystem::create_directory(Dir + "/" + d->GetName());
            SaveTree(*d, Dir + "/" + d->GetName(), Failed);
        } else if (!c->AsFile()->SaveTo(Dir)) {
            // A failed file is counted and the walk goes on, so one bad file does not hide the
            // result for the others.
            ++Failed;
        }
    }
}

// The machine with one optical drive holding Disc, its device list and drive list.
class OpticalDrive : public ::testing::Test {
protected:
    // Member order matters because destruction runs in reverse: the drives go before the device
    // list they point into, the devices before the machine, and the globals last.
    testing::TDeviceGlobals g;
    TFakeDisc disc;
    std::unique_ptr<testing::TFakeOpticalMachine> machine;
    TDeviceList devices;
    TDriveList drives;
    TTreeViewDouble tree;
    test_support::TTempDir out;

    // SaveContext is shared by the whole process, so it is reset here; otherwise byte counts and
    // flags from an earlier test would carry over.
    void SetUp() override {
        g.Form.TreeLeft = &tree;
        SaveContext = TSaveContext{};
        SaveContext.TargetRoot = out.Path();
    }
    // Runs device and drive detection over the disc as it is set up now, so the image and TOC
    // answers have to be filled in first. Returns null unless exactly one device and one drive
    // turn up and that drive is a TCDFSDrive. The drive list owns the result.
    TCDFSDrive* Detect() {
        machine = std::make_unique<testing::TFakeOpticalMachine>(disc);
        devices.DetectDevices(false);
        if (devices.Count() != 1) return nullptr;
        drives.DetectDrives(devices.Items(0));
        return drives.Count() == 1 ? dynamic_cast<TCDFSDrive*>(drives.Items(0)) : nullptr;
    }
    // Lays out one session with a data track followed by two audio tracks. With 1000 audio
    // sectors, track 1 covers 0 to 1773, track 2 starts at 1774, track 3 at 2774 and the lead-out
    // at 2784, which leaves track 3 ten sectors long.
    void Mixed(uint32_t AudioSectors) {
        const uint32_t data = IsoSectors("joliet.iso");
        disc.LoadImage(IsoDir() + "/joliet.iso", 0);
        disc.TotalSectors = data + AudioSectors + 10;
        disc.Toc = TocAnswer(1, 3, {TocTrack(1, 0x14, 0), TocTrack(2, 0x10, data), TocTrack(3, 0x10, data + AudioSectors),
                                    TocTrack(0xAA, 0x10, disc.TotalSectors)});
        disc.FullToc = TocAnswer(1, 1, {FullTocPoint(1, 0x14, 1, 0), FullTocPoint(1, 0x10, 2, data),
                                        FullTocPoint(1, 0x10, 3, data + AudioSectors),
                                        FullTocPoint(1, 0x10, 0xA2, disc.TotalSectors)});
    }
};

TEST_F(OpticalDrive, MixedModeDiscHoldsItsDataTrackAndAudioTracks) {
    Mixed(1000);
    TCDFSDrive* d = Detect();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(devices.Items(0)->DeviceType, 5);
    EXPECT_EQ(d->MediaType, mtCD);
    EXPECT_EQ(d->TrackCount, 3u);  // the lead-out is no track
    // "Hybrid" is expected here because the disc holds both data and audio tracks; the DVD test,
    // with data alone, expects no such line.
    EXPECT_EQ(d->GetFileSystemName(), "Hybrid\rCD\r1 session(s)\r1 data track(s)\r2 audio track(s)");
    d->AddDriveToTreeLeft();
    ASSERT_EQ(tree.TopCount(), 3);
    EXPECT_EQ(tree.Top(0)->Text(), "Root");
    EXPECT_EQ(tree.Top(1)->Text(), "Other Lost");
    EXPECT_EQ(g.Form.SearchedNode, tree.Top(2));
    TCustomDirectory* session = Sub(d->Root.get(), "Session 1");
    EXPECT_EQ(Names(session), (std::vector<std::string>{"Track 1 (Data)", "Audio track 2.wav", "Audio track 3.wav"}));
    d->AddDriveToTreeLeft();  // filled before: nothing is added twice
    EXPECT_EQ(session->ChildCount(), 3u);
    EXPECT_EQ(d->VolumeDescriptors.size(), 2u);
    TCustomDirectory* track = Sub(session, "Track 1 (Data)");
    EXPECT_EQ(Names(track), (std::vector<std::string>{"ISO9660-Primary", "ISO9660-Supplementary"}));
    auto* audio = dynamic_cast<TCDFSFile*>(Child(session, "Audio track 2.wav"));
    ASSERT_NE(audio, nullptr);
    // Track 3 starts at 2774 and track 2 at 1774, so the length is 1000 sectors of 2352 bytes.
    EXPECT_EQ(audio->Size, 1000u * 2352);
    EXPECT_EQ(audio->Extent, IsoSectors("joliet.iso"));
    // The Joliet tree keeps the names as written; the primary one the short names.
    TCustomDirectory* joliet = Sub(track, "ISO9660-Supplementary");
    // The expected names are UTF-8 bytes. The literal is split after \x9C because a hex escape
    // takes in as many hex digits as follow, and the "be" of the next word would be read as part
    // of it.
    EXPECT_EQ(Names(Sub(joliet, "docs")),
              (std::vector<std::string>{"deep", "report 2021.txt", "\xC3\x9C" "bersicht f\xC3\xBCr \xC3\x84rzte.txt"}));
    EXPECT_NE(Child(Sub(track, "ISO9660-Primary"), "README.TXT"), nullptr);

    // Saved files are their sources byte for byte.
    int failed = 0;
    SaveTree(*joliet, out.Path(), failed);
    EXPECT_EQ(failed, 0);
    std::string diff;
    // diff -r also reports files present on one side alone, so this catches missing and surplus
    // files as well as changed bytes. It needs the output directory to hold nothing but the saved
    // tree.
    EXPECT_EQ(testing::RunTool({"diff", "-r", IsoDir() + "/src", out.Path()}, &diff), 0) << diff;

    // The audio track as a WAV file Python reads: 46 header bytes, then the sectors.
    test_support::TTempDir wavDir;
    SaveContext.TargetRoot = wavDir.Path();
    // The tree save above has already raised the counter; without the reset the check below would
    // not measure the WAV alone.
    SaveContext.SavedBytes = 0;
    ASSERT_TRUE(audio->SaveTo(wavDir.Path()));
    const std::vector<uint8_t> wav = ReadAll(wavDir / "Audio track 2.wav");
    ASSERT_EQ(wav.size(), 46u + 1000 * 2352);
    // The counter covers the 2,352,000 bytes of audio and leaves out the 46 header bytes.
    EXPECT_EQ(SaveContext.SavedBytes, 1000u * 2352);
    // Samples the first byte of the track, the last byte of its first sector, and byte 17 of its
    // last sector: 2352 * 999 + 17 divides back into sector 999, offset 17.
    for (size_t i : {size_t{0}, size_t{2351}, size_t{2352 * 999 + 17}})
        EXPECT_EQ(wav[46 + i], testing::AudioByte(audio->Extent + i / 2352, i % 2352)) << i;
    std::string frames;
    testing::RunTool({"python3", "-c",
                      "import wave,sys; w=wave.open(sys.argv[1]); print(w.getnchannels(), w.getframerate(), "
                      "w.getsampwidth(), w.getnframes())",
                      wavDir / "Audio track 2.wav"},
                     &frames);
    // A frame is two channels of two bytes, so 2,352,000 / 4 gives 588,000 frames.
    EXPECT_EQ(frames, "2 44100 2 588000\n");
}

TEST_F(OpticalDrive, CdExtraTrackEndsAtItsSessionsLeadOut) {
    // Session 1: two audio tracks and its lead-out at 3000; session 2 a data track at 14400.
    const uint32_t data = IsoSectors("session2.iso");
    disc.LoadImage(IsoDir() + "/session2.iso", Session2Start);
    disc.TotalSectors = Session2Start + data;
    // The plain TOC has no entry for the end of session 1. Going by it alone, track 2 would run
    // from 2000 to 14400, which is 12,400 sectors.
    disc.Toc = TocAnswer(1, 3, {TocTrack(1, 0x10, 0), TocTrack(2, 0x10, 2000), TocTrack(3, 0x14, Session2Start),
                                TocTrack(0xAA, 0x14, disc.TotalSectors)});
    // The full TOC adds a lead-out for each session, and the one at 3000 is what limits track 2 to
    // 1000 sectors.
    disc.FullToc = TocAnswer(1, 2, {FullTocPoint(1, 0x10, 1, 0), FullTocPoint(1, 0x10, 2, 2000),
                                    FullTocPoint(1, 0x10, 0xA2, 3000), FullTocPoint(2, 0x14, 3, Session2Start),
                                    FullTocPoint(2, 0x14, 0xA2, disc.TotalSectors)});
    TCDFSDrive* d = Detect();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetFileSystemName(), "Hybrid\rCD\r2 session(s)\r1 data track(s)\r2 audio track(s)");
    d->AddDriveToTreeLeft();
    EXPECT_EQ(Names(d->Root.get()), (std::vector<std::string>{"Session 1", "Session 2"}));
    auto* second = dynamic_cast<TCDFSFile*>(Child(Sub(d->Root.get(), "Session 1"), "Audio track 2.wav"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Size, 1000u * 2352);  // not up to track 3
    TCustomDirectory* track = Sub(Sub(d->Root.get(), "Session 2"), "Track 3 (Data)");
    auto* file = dynamic_cast<TCDFSFile*>(Child(Sub(track, "ISO9660-Supplementary"), "readme.txt"));
    ASSERT_NE(file, nullptr);
    // Extent is an address on the disc, not an offset within the track, so it has to lie beyond
    // the start of the session.
    EXPECT_GT(file->Extent, Session2Start);
    ASSERT_TRUE(file->SaveTo(out.Path()));
    EXPECT_EQ(ReadAll(out / "readme.txt"), ReadAll(IsoDir() + "/src/readme.txt"));
}

// No full TOC answer is set, so the drive counts no sessions and the track folder sits directly
// below Root.
TEST_F(OpticalDrive, DvdWithoutFullTocHasTrackFolders) {
    disc.LoadImage(IsoDir() + "/joliet.iso", 0);
    disc.TotalSectors = IsoSectors("joliet.iso");
    disc.Toc = TocAnswer(1, 1, {TocTrack(1, 0x14, 0), TocTrack(0xAA, 0x14, disc.TotalSectors)});
    TCDFSDrive* d = Detect();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->MediaType, mtDVD);
    EXPECT_EQ(d->SessionCount, 0u);
    EXPECT_EQ(d->GetFileSystemName(), "DVD\r1 data track(s)");
    d->AddDriveToTreeLeft();
    EXPECT_EQ(Names(Sub(d->Root.get(), "Track 1 (Data)")),
              (std::vector<std::string>{"ISO9660-Primary", "ISO9660-Supplementary"}));
    auto* track = dynamic_cast<TCDFSDirectory*>(Sub(d->Root.get(), "Track 1 (Data)"));
    EXPECT_EQ(track->DataLength, disc.TotalSectors);
    // Put into the tree again, nothing is added twice.
    d->AddDriveToTreeLeft();
    EXPECT_EQ(track->ChildCount(), 2u);

    // The stream reads across sector borders: a partial first sector, whole ones, a partial last.
    TCustomDirectory* nested = Sub(Sub(Sub(Sub(track, "ISO9660-Supplementary"), "docs"), "deep"), "nested");
    auto* file = dynamic_cast<TCDFSFile*>(Child(nested, "data.bin"));
    ASSERT_NE(file, nullptr);
    const std::vector<uint8_t> source = ReadAll(IsoDir() + "/src/docs/deep/nested/data.bin");
    std::unique_ptr<TStream> stream = file->CreateStream(true);
    EXPECT_EQ(stream->Size(), 100001);
    // The pairs are position and count. From 1000, 5000 bytes take 1048 from sector 0, all 2048 of
    // sector 1 and 1904 of sector 2. The pair at 4095 straddles one border, and the one at 99990
    // gets just the 11 bytes left of 100001.
    for (const auto& [at, count] : std::vector<std::pair<int64_t, int64_t>>{{1000, 5000}, {0, 2048}, {4095, 2}, {99990, 100}}) {
        std::vector<uint8_t> got(static_cast<size_t>(count));
        stream->SetPosition(at);
        const int64_t n = stream->Read(got.data(), count);
        const int64_t expected = std::min<int64_t>(count, 100001 - at);
        ASSERT_EQ(n, expected) << at;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, source.begin() + at)) << at;
    }
    // Relies on the last pair above having left the position at the end of the file; with nothing
    // left to read, the null buffer must not be touched.
    EXPECT_EQ(stream->Read(nullptr, 10), 0);  // at the end
}

TEST_F(OpticalDrive, DataTrackWithoutIsoSignatureHasNoVolume) {
    disc.TotalSectors = 500;  // all zero
    disc.Toc = TocAnswer(1, 1, {TocTrack(1, 0x14, 0), TocTrack(0xAA, 0x14, 500)});
    disc.FullToc = TocAnswer(1, 1, {FullTocPoint(1, 0x14, 1, 0), FullTocPoint(1, 0x14, 0xA2, 500)});
    TCDFSDrive* d = Detect();
    ASSERT_NE(d, nullptr);
    d->AddDriveToTreeLeft();
    TCustomDirectory* track = Sub(Sub(d->Root.get(), "Session 1"), "Track 1 (Data)");
    ASSERT_NE(track, nullptr);
    // The track folder comes from the TOC and so still exists; it is merely empty, because no
    // volume was found in its sectors.
    EXPECT_EQ(track->ChildCount(), 0u);
    EXPECT_TRUE(d->VolumeDescriptors.empty());
}

TEST_F(OpticalDrive, NoTocLeavesTheDriveUnmounted) {
    disc.TotalSectors = 500;
    machine = std::make_unique<testing::TFakeOpticalMachine>(disc);
    devices.DetectDevices(false);
    ASSERT_EQ(devices.Count(), 1);
    // The drive is built by hand so that the result of MountDrive and the state after its failure
    // can be checked directly.
    TCDFSDrive d;
    d.Device = devices.Items(0);
    EXPECT_FALSE(d.MountDrive(false, true));
    EXPECT_TRUE(d.Flags & dfNotMounted);
    EXPECT_EQ(d.Root->ChildCount(), 0u);
    EXPECT_EQ(d.GetFileSystemName(), "Unknown");
}

TEST_F(OpticalDrive, UnreadableSectorEndsTheSaveWithWhatWasWritten) {
    Mixed(100);
    TCDFSDrive* d = Detect();
    ASSERT_NE(d, nullptr);
    d->AddDriveToTreeLeft();
    TCustomDirectory* track = Sub(Sub(d->Root.get(), "Session 1"), "Track 1 (Data)");
    auto* large = dynamic_cast<TCDFSFile*>(Child(Sub(track, "ISO9660-Supplementary"), "large.bin"));
    ASSERT_NE(large, nullptr);
    // Set after mounting and listing, so that the failure hits the file copy and not the reading
    // of the volume.
    disc.BadLBAs = {large->Extent + 1500};  // inside the second copy block
    SaveContext.IgnoreErrors = 1;
    g.Retry.Answers = {TRetryAbortIgnoreDlg::Abort};
    // Given a known value so that the checks after each failed save can tell whether the setting
    // was left changed.
    devices.Items(0)->UseCache = 0;
    EXPECT_FALSE(large->SaveTo(out.Path()));
    EXPECT_EQ(devices.Items(0)->UseCache, 0);
    EXPECT_EQ(SaveContext.SavedBytes, std::filesystem::file_size(out / "large.bin"));
    // A copy block is 2 MiB, or 1024 sectors. Bad sector 1500 falls in the second block, so the
    // first one is written in full and nothing of the second is.
    EXPECT_EQ(SaveContext.SavedBytes, 2u * 1024 * 1024);

    // A target that cannot be made fails the save and leaves the cache setting.
    EXPECT_FALSE(large->SaveTo(out.Path()));  // exists, no replacing
    EXPECT_EQ(devices.Items(0)->UseCache, 0);
}

// A scan that records the sectors it is fed and finds one file per run.
class TRecordingScan : public TLostDataScan {
public:
    // The scan keeps a reference, so the vector has to outlive it. TScannedDrive owns the vector,
    // because the scan itself belongs to the search that requested it.
    explicit TRecordingScan(std::vector<uint64_t>& Sectors) : FSectors(Sectors) {}
    // The find is added at the start of the run, whatever sectors follow, and Target takes
    // ownership of it. FileCount returns a fixed 1 to match.
    void AnalyseSecStart(TCustomDrive& Drive, TCustomDirectory& Target) override {
        auto f = std::make_unique<TCDFSFile>();
        f->SetName("found.bin");
        f->Drive = &Drive;
        Target.AddChild(std::move(f));
    }
    void AnalyseSec(TDevice&, uint64_t Sector, const uint8_t*, uint32_t BufSize) override {
        EXPECT_EQ(BufSize, 2048u);
        FSectors.push_back(Sector);
    }
    void AnalyseSecStop(bool AddDrive) override { EXPECT_FALSE(AddDrive); }
    uint64_t FileCount() const override { return 1; }

private:
    std::vector<uint64_t>& FSectors;
};

// Replaces the scan factory so the test can see what FindLostData feeds. Sectors is not cleared
// between runs, so it has to be examined before a second search.
class TScannedDrive : public TCDFSDrive {
public:
    std::unique_ptr<TLostDataScan> CreateLostDataScan() override { return std::make_unique<TRecordingScan>(Sectors); }
    std::vector<uint64_t> Sectors;
};

// The range dialog answered by a script: the range typed into the spin edits.
class TScriptedRange : public TSecDlgCD {
public:
    int64_t Start = 0, End = 0;
    bool Ok = true;
    std::vector<std::string> TrackNames;

protected:
    // Stands in for the user: activates the form, notes the tracks it offers, types both ends of
    // the range, then confirms or cancels according to Ok. TrackNames grows with each showing.
    bool ShowModal() override {
        FormActivate();
        for (const TTrack& t : Tracks) TrackNames.push_back(t.Name);
        EndSpinChanged(std::to_string(End));
        StartSpinChanged(std::to_string(Start));
        return Ok;
    }
};

TEST_F(OpticalDrive, LostDataSearchFeedsExactlyTheChosenRange) {
    Mixed(1000);
    machine = std::make_unique<testing::TFakeOpticalMachine>(disc);
    devices.DetectDevices(false);
    // Mounted by hand, since detection would not create this test's subclass.
    TScannedDrive d;
    d.Device = devices.Items(0);
    ASSERT_TRUE(d.MountDrive(false, true));
    d.AddDriveToTreeLeft();
    TScriptedRange range;
    // A global pointer to a local object, so it has to be cleared before the test returns.
    SecDlgCD = &range;
    FindLostDataParams.ShowRangeDialog = 1;
    range.Start = 500;  // inside the data track of 1774 sectors
    range.End = 1499;
    EXPECT_TRUE(d.FindLostData());
    // The form is disabled once while the search runs and enabled again afterwards.
    EXPECT_EQ(g.Form.EnabledSwitches, (std::vector<bool>{false, true}));
    // The audio tracks are not offered for the search, although the disc has two.
    EXPECT_EQ(range.TrackNames, (std::vector<std::string>{"Track 1 (Data)"}));
    // Both ends of the range are included: 1499 - 500 + 1 = 1000 sectors.
    ASSERT_EQ(d.Sectors.size(), 1000u);
    EXPECT_EQ(d.Sectors.front(), 500u);
    EXPECT_EQ(d.Sectors.back(), 1499u);
    EXPECT_TRUE(std::is_sorted(d.Sectors.begin(), d.Sectors.end()));
    // A second search lists its finds once.
    EXPECT_TRUE(d.FindLostData());
    EXPECT_EQ(d.OtherLost->ChildCount(), 1u);
    // Cancelling the range dialog makes the search return false.
    range.Ok = false;
    EXPECT_FALSE(d.FindLostData());
    SecDlgCD = nullptr;
    FindLostDataParams.ShowRangeDialog = 0;
    // The raw analyser's search over the disc.
    TCDFSDrive plain;
    plain.Device = devices.Items(0);
    plain.MountDrive(false, true);
    EXPECT_TRUE(plain.FindLostData());
}

TEST_F(OpticalDrive, SessionFileKeepsTheCdDrive) {
    Mixed(100);
    ASSERT_NE(Detect(), nullptr);
    drives.Items(0)->AddDriveToTreeLeft();
    TMemoryStream stream;
    ASSERT_TRUE(drives.SaveToStream(stream, false));
    // Saving leaves the position behind the written data, so the stream is rewound before loading.
    stream.SetPosition(0);
    TDriveList loaded;
    // The device list is passed in so that the loaded drive can be tied to the device already
    // present, which the Device check below confirms.
    ASSERT_TRUE(loaded.LoadFromStream(stream, false, &devices));
    ASSERT_EQ(loaded.Count(), 1);
    auto* d = dynamic_cast<TCDFSDrive*>(loaded.Items(0));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Device, devices.Items(0));
    // The loaded drive has to list the same session content as the drive that was saved.
    d->AddDriveToTreeLeft();
    EXPECT_EQ(Names(Sub(d->Root.get(), "Session 1")),
              (std::vector<std::string>{"Track 1 (Data)", "Audio track 2.wav", "Audio track 3.wav"}));
}

}  // namespace
}  // namespace rec
