// The program's signature database loaded from beside the program.
#include "engine/raw/program_sig_db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "engine/raw/file_sig_database.h"
#include "foundation/message_box.h"
#include "foundation/testing_temp_dir.h"

using namespace rec;

TEST(ProgramSigDb, LoadsAndIndexesTheFileBesideTheProgramWhateverItsCase) {
    std::vector<std::string> boxes;
    // Collects the texts and answers IDOK, so no real box holds up the test.
    SetMessageBoxHandler([&](const std::string& t, const std::string&, unsigned) {
        boxes.push_back(t);
        return IDOK;
    });
    test_support::TTempDir dir;
    // Stored in another letter case than the one asked for below; FileName must then show the name
    // as it is on disk.
    std::filesystem::copy_file(SHIPPED_FILESIG_DB, dir / "FileSig.DB");
    TFileSigDataBase db;
    LoadFileSigDataBase(db, dir.Path(), "filesig.db");
    EXPECT_EQ(db.FileName, dir / "FileSig.DB");
    EXPECT_TRUE(boxes.empty());
    ASSERT_FALSE(db.Signatures.empty());
    // A JFIF start in a sector of zeros, enough for a signature to match.
    std::vector<uint8_t> jpeg(512, 0);
    const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    std::copy(std::begin(head), std::end(head), jpeg.begin());
    int32_t size = 0;
    EXPECT_NE(db.FindSignature(jpeg.data(), 512, size), nullptr);  // the index was built

    // Missing: the message names the expected file and the database stays empty.
    TFileSigDataBase none;
    // This folder is never created, so the lookup falls back to folder, slash and name.
    LoadFileSigDataBase(none, dir / "elsewhere", "filesig.db");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Cannot find signature database " + (dir / "elsewhere/filesig.db") + "!");
    EXPECT_TRUE(none.Signatures.empty());
    // The handler refers to the local boxes and must be gone before they are.
    SetMessageBoxHandler(nullptr);
}
