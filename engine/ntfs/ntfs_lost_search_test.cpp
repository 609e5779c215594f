// The search for lost data of an NTFS drive, on the standard image with
// copies of MFT records planted into free clusters.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/devices/local_device.h"
#include "engine/model/model_records.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_items.h"
#include "foundation/testing_temp_dir.h"
#include "tests/fixtures/fake_device.h"
#include "tests/fixtures/partitioned_image.h"

namespace rec {
namespace {

namespace fs = std::filesystem;

// A failed open is only recorded by EXPECT_TRUE, so the caller gets a device object either way.
std::unique_ptr<TImageFileDevice> OpenImage(const std::string& Path) {
    auto d = std::make_unique<TImageFileDevice>();
    d->BytesPerSec = 512;
    EXPECT_TRUE(d->OpenImageFile(Path));
    return d;
}

// The drive is given a bare pointer to Device, so the device must outlive it. The whole image,
// TotalSec sectors, counts as the partition.
bool Mount(TNTFSdrive& Drive, TDevice& Device) {
    Drive.Device = &Device;
    Drive.PartSectors = Device.TotalSec;
    return Drive.MountDrive(true, false);
}

// Reads the children only when the folder has none loaded yet. The name must match exactly,
// including case, and the returned pointer still belongs to Folder.
TCustomItem* Child(TCustomDirectory& Folder, const std::string& Name) {
    if (!Folder.Children) Folder.ReadChildren();
    for (auto& c : *Folder.Children)
        if (c->GetName() == Name) return c.get();
    return nullptr;
}

std::string ReadAll(TCustomFile& F) {
    auto s = F.CreateStream(true);
    std::string out(F.Size, '\0');
    // A missing stream and a failed read both end as an empty string, and a short read is cut to
    // the bytes delivered, so a comparison never sees the zero padding.
    const int64_t n = s ? s->Read(out.data(), static_cast<int64_t>(out.size())) : 0;
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

class NtfsLostSearch : public ::testing::Test {
protected:
    void SetUp() override {
        const testing::TNtfsImage& img = testing::StandardNtfsImage(4096);
        if (img.Path.empty()) GTEST_SKIP() << img.Error;
        Globals.Options.FindLostFiles = false;
        Image = Temp / "lost.img";
        fs::copy_file(img.Path, Image, fs::copy_options::overwrite_existing);
        // Copies of the records of "few", "few/two.txt" and $Bitmap, each in a free cluster.
        auto device = OpenImage(Image);
        TNTFSdrive d;
        ASSERT_TRUE(Mount(d, *device));
        auto* few = dynamic_cast<TNTFSDirectory*>(Child(*d.Root, "few"));
        ASSERT_NE(few, nullptr);
        auto* two = dynamic_cast<TNTFSFile*>(Child(*few, "two.txt"));
        ASSERT_NE(two, nullptr);
        FewNumber = few->MFTfileRef;
        // The scan for free clusters starts in the middle of the volume. The lcn++ after each
        // planting matters because the mounted bitmap does not know about the new copy: without it
        // the next record would overwrite the previous one.
        uint64_t lcn = d.CountOfClusters / 2;
        // This order gives Planted its meaning: [0] is few, [1] is two.txt and [2] is record 6,
        // $Bitmap.
        for (uint64_t number : {FewNumber, two->MFTfileRef, uint64_t{6}}) {
            while (d.ClusterInUse(lcn)) ++lcn;
            TRecordBuffer rec = d.NewRecordBuffer();
            ASSERT_TRUE(d.ReadFileRecord(number, rec.data(), 0));
            testing::WriteAt(Image, lcn * d.BytesPerCluster, std::string(rec.begin(), rec.end()));
            Planted.push_back(lcn++);
        }
    }

    // Mounts the image, lets Prepare change the drive, searches; the drive.
    std::unique_ptr<TNTFSdrive> Search(const std::function<void(TNTFSdrive&)>& Prepare = nullptr) {
        Device = OpenImage(Image);
        auto d = std::make_unique<TNTFSdrive>();
        EXPECT_TRUE(Mount(*d, *Device));
        if (Prepare) Prepare(*d);
        FindLostDataParams = {0, nullptr};
        EXPECT_TRUE(d->FindLostData());
        return d;
    }

    testing::TDeviceGlobals Globals;
    test_support::TTempDir Temp;
    std::string Image;
    uint64_t FewNumber = 0;
    std::vector<uint64_t> Planted;
    // The drive returned by Search points to this device, so the fixture holds it beyond the
    // locals of the test body. A second Search in one test would destroy the device under the
    // first drive.
    std::unique_ptr<TImageFileDevice> Device;
};

// Lost holds "(Root) MFT 5" with the found folder "few", which read its own
// index; the placeholder of few's number went into it; $Bitmap was left out.
void ExpectFoundFew(TNTFSdrive& D, uint64_t FewNumber, uint64_t TwoSector) {
    ASSERT_EQ(D.Lost->ChildCount(), 1u) << "live records must not come back as lost";
    auto& root5 = *(*D.Lost->Children)[0]->AsDirectory();
    EXPECT_EQ(root5.GetName(), "(Root) MFT 5");
    ASSERT_EQ(root5.ChildCount(), 1u);
    auto* few = dynamic_cast<TNTFSDirectory*>((*root5.Children)[0].get());
    ASSERT_NE(few, nullptr);
    EXPECT_EQ(few->GetName(), "few");
    EXPECT_EQ(few->MFTfileRef, FewNumber);
    ASSERT_EQ(few->ChildCount(), 2u);
    auto* two = dynamic_cast<TNTFSFile*>(Child(*few, "two.txt"));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->MFTsec, TwoSector) << "the moved file is the found one";
    EXPECT_NE(two->MFTfileRef, 0u) << "it takes over the index entry's record number";
    EXPECT_EQ(ReadAll(*two), testing::StandardNtfsImage(4096).File("few/two.txt")->Content);
    // No copy of one.txt's record was planted, so finding it here shows that few's index was read.
    auto* one = dynamic_cast<TNTFSFile*>(Child(*few, "one.txt"));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(ReadAll(*one), "1");
}

TEST_F(NtfsLostSearch, RecordsInFreeClustersBecomeItemsAndFoundFoldersTakeInTheirPlaceholders) {
    auto d = Search();
    // MFTsec counts 512-byte sectors while Planted holds clusters. A 4096-byte cluster is 8
    // sectors, so a copy in cluster 1000 is expected at sector 8000.
    ExpectFoundFew(*d, FewNumber, Planted[1] * 8);
}

TEST_F(NtfsLostSearch, WithoutABitmapEveryClusterOfTheLiveFilesIsMarked) {
    // The same tree is demanded as with the bitmap intact. If the clusters of live files were not
    // marked, their records would turn up in Lost as well.
    auto d = Search([](TNTFSdrive& D) { D.Bitmap.clear(); });
    ExpectFoundFew(*d, FewNumber, Planted[1] * 8);
}

// The cut is by bytes: of a 1000-byte bitmap 900 remain, which cover 7200 of 8000 clusters.
TEST_F(NtfsLostSearch, AShortBitmapIsCopiedIntoAMapOfEveryCluster) {
    // 10 % short: the clusters it does not cover are searched, nothing is written past it.
    auto d = Search([](TNTFSdrive& D) { D.Bitmap.resize(D.Bitmap.size() * 9 / 10); });
    ExpectFoundFew(*d, FewNumber, Planted[1] * 8);
}

TEST_F(NtfsLostSearch, TheFileMasksKeepFoldersAndOnlyMatchingFiles) {
    Globals.Options.FindFilesMask = true;
    Globals.Options.FilesMaskList = {"*.JPG"};
    Globals.Options.RebuildFolderStruc = false;
    // The options above must be set before this call, which runs the search; two.txt does not
    // match *.JPG, while a folder is kept whatever its name.
    auto d = Search();
    // "few" in "(Root) MFT 5"; two.txt's placeholder is not made.
    ASSERT_EQ(d->Lost->ChildCount(), 1u);
    auto& root5 = *(*d->Lost->Children)[0]->AsDirectory();
    ASSERT_EQ(root5.ChildCount(), 1u);
    EXPECT_EQ((*root5.Children)[0]->GetName(), "few");
}

}  // namespace
}  // namespace rec
