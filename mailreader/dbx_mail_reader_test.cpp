#include "mailreader/dbx_mail_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "mailreader/dbx_file.h"
#include "mailreader/mail_log.h"
#include "mailreader/mail_test_support.h"

namespace rec::mail {
namespace {

class DbxFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir = new std::string(test::ScratchDir("dbx"));
        int status = 0;
        test::RunPython("build_dbx.py", test::Quote(*Dir), &status);
        ASSERT_EQ(status, 0);
    }
    static void TearDownTestSuite() { delete Dir; }
    static std::string Path(const std::string& name) { return *Dir + "/" + name; }
    static std::string* Dir;
};

std::string* DbxFixture::Dir = nullptr;

TEST_F(DbxFixture, ListsAndShowsTheFolder) {
    std::vector<std::map<std::string, std::string>> expected;
    for (const std::string& line : test::SplitLines(test::ReadWholeFile(Path("manifest.tsv")))) {
        std::vector<std::string> f = test::SplitTabs(line);
        size_t row = std::stoul(f[0]);
        if (expected.size() <= row) expected.resize(row + 1);
        expected[row][f[1]] = test::FromHex(f[2]);
    }
    ASSERT_EQ(expected.size(), 5u);

    OEVanix reader;
    reader.Open(Path("folder.dbx"));
    TMemoryListView list;
    list.Rows.push_back({"stale row", {}, -1});
    reader.ListMessages(nullptr, &list);
    ASSERT_EQ(list.Rows.size(), expected.size());  // emptied first; the entry without an address is skipped
    OEVanix fresh;  // shows by walking the tree, without a list scan
    fresh.Open(Path("folder.dbx"));
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& e = expected[i];
        EXPECT_EQ(list.Rows[i].Caption, e.at("subject")) << i;
        EXPECT_EQ(list.Rows[i].SubItems,
                  (std::vector<std::string>{e.at("name"), e.at("address"), e.at("recipient"), e.at("date")}))
            << i;
        EXPECT_EQ(list.Rows[i].ImageIndex, -1);
        for (OEVanix* shower : {&reader, &fresh}) {
            Mail mail;
            shower->ShowMessage(mail, nullptr, static_cast<int>(i));
            EXPECT_EQ(mail.RawText, e.at("text")) << i;
        }
    }
    Mail withAttachment;
    reader.ShowMessage(withAttachment, nullptr, 1);
    EXPECT_EQ(withAttachment.PlainBody, "See attached.");
    ASSERT_EQ(withAttachment.Attachments.size(), 1u);
    EXPECT_EQ(withAttachment.Attachments[0]->Name, "data.bin");
    EXPECT_EQ(withAttachment.Attachments[0]->Data, std::string("\0\1\2\3\4\5\6\7\x08\x09", 10));
    Mail htmlOnly;
    fresh.ShowMessage(htmlOnly, nullptr, 2);
    EXPECT_EQ(htmlOnly.HtmlBody, "<p>html only</p>");
    Mail beyond;
    fresh.ShowMessage(beyond, nullptr, 5);
    EXPECT_EQ(beyond.RawText, "");
}

TEST_F(DbxFixture, RootPointerZeroListsNothing) {
    OEVanix reader;
    reader.Open(Path("empty_root.dbx"));
    TMemoryListView list;
    EXPECT_NO_THROW(reader.ListMessages(nullptr, &list));
    EXPECT_TRUE(list.Rows.empty());
    Mail mail;
    EXPECT_NO_THROW(reader.ShowMessage(mail, nullptr, 0));
    EXPECT_EQ(mail.RawText, "");
}

TEST_F(DbxFixture, DamagedFilesFailWithTheirMessage) {
    std::vector<std::string> table = test::SplitLines(test::ReadWholeFile(Path("damaged.tsv")));
    ASSERT_GE(table.size(), 20u);
    for (const std::string& line : table) {
        std::vector<std::string> f = test::SplitTabs(line);
        OEVanix reader;
        reader.Open(Path(f[0]));
        std::string message = "(no exception)";
        try {
            if (f[1] == "list") {
                TMemoryListView list;
                reader.ListMessages(nullptr, &list);
            } else {
                Mail mail;
                reader.ShowMessage(mail, nullptr, 0);
            }
        } catch (const DbxException& e) {
            message = e.what();
        }
        EXPECT_EQ(message, f[2]) << f[0];
    }
    OEVanix missing;
    missing.Open(Path("no-such-file.dbx"));
    TMemoryListView list;
    try {
        missing.ListMessages(nullptr, &list);
        ADD_FAILURE() << "no exception";
    } catch (const DbxException& e) {
        EXPECT_STREQ(e.what(), "Error reading object from input stream !");
    }
}

TEST_F(DbxFixture, FlippedBytesFailOnlyWithDbxException) {
    const std::string good = test::ReadWholeFile(Path("folder.dbx"));
    const std::string path = Path("flipped.dbx");
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int failures = 0;
    for (int round = 0; round < 300; ++round) {
        std::string bytes = good;
        // Damage the header words, the tree and the info objects most often.
        for (int flips = 0; flips < 4; ++flips) {
            size_t at = round % 2 == 0 ? 0xC4 + next() % 0x30 : 9404 + next() % (bytes.size() - 9404);
            bytes[at] = static_cast<char>(next());
        }
        test::WriteWholeFile(path, bytes);
        OEVanix reader;
        reader.Open(path);
        try {
            TMemoryListView list;
            reader.ListMessages(nullptr, &list);
            for (size_t i = 0; i < list.Rows.size(); ++i) {
                Mail mail;
                reader.ShowMessage(mail, nullptr, static_cast<int>(i));
            }
        } catch (const DbxException&) {
            ++failures;
        }
    }
    EXPECT_GT(failures, 0);
}

TEST(DbxSamplesTest, SharedDbxFiles) {
    std::string dir = test::SharedMailFixtures() + "/dbx";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no shared mail samples";
    std::map<std::string, size_t> rows;
    for (const char* name : {"dbxoe_Inbox.dbx", "mtdbx_test.dbx", "dbxoe_Outbox.dbx", "dbxoe_Offline.dbx"}) {
        OEVanix reader;
        reader.Open(dir + "/" + name);
        TMemoryListView list;
        ASSERT_NO_THROW(reader.ListMessages(nullptr, &list)) << name;
        rows[name] = list.Rows.size();
        for (size_t i = 0; i < list.Rows.size(); ++i) {
            Mail mail;
            ASSERT_NO_THROW(reader.ShowMessage(mail, nullptr, static_cast<int>(i))) << name;
            EXPECT_FALSE(mail.RawText.empty()) << name;
            EXPECT_FALSE(mail.PlainBody.empty() && mail.HtmlBody.empty()) << name << " " << i;
        }
    }
    EXPECT_EQ(rows["dbxoe_Inbox.dbx"], 1u);
    EXPECT_EQ(rows["mtdbx_test.dbx"], 1u);
    // The folder list file holds folder records, not messages: its tree values are
    // folder infos without a message address.
    std::ifstream folders(dir + "/dbxoe_Folders.dbx", std::ios::binary);
    DbxFileHeader header(folders);
    DbxTree tree(folders, header.GetValue(DbxFileHeader::kTreeRoot), header.GetValue(DbxFileHeader::kTreeEntries));
    EXPECT_EQ(tree.GetValueCount(), 8u);
    std::vector<std::string> names;
    for (size_t i = 0; i < tree.GetValueCount(); ++i) names.push_back(DbxFolderInfo(folders, tree.GetValue(i)).GetString(2));
    EXPECT_NE(std::find(names.begin(), names.end(), "Inbox"), names.end());
}

// A tree whose every value is one info object with long strings: listed
// once, its values cut to their columns (built by build_hostile.py).
TEST(DbxHostileTest, OneInfoObjectInEveryTreeValue) {
    const std::string path = test::ScratchDir("dbx_hostile") + "/repeated.dbx";
    int status = 0;
    test::RunPython("build_hostile.py", "dbx 2 65536 " + test::Quote(path), &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> log;
    SetActivityLogHandler([&](const std::string& line) { log.push_back(line); });
    OEVanix reader;
    reader.Open(path);
    TMemoryListView list;
    reader.ListMessages(nullptr, &list);
    SetActivityLogHandler(nullptr);
    ASSERT_EQ(list.Rows.size(), 1u);
    EXPECT_EQ(list.Rows[0].Caption, std::string(kMaxHeaderValue, 's'));
    EXPECT_EQ(list.Rows[0].SubItems[0], std::string(199, 'n'));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "2651 tree values repeat a listed message; it is listed once");
    Mail mail;
    reader.ShowMessage(mail, nullptr, 0);
    EXPECT_EQ(mail.PlainBody, "the one message\r\n");
}

}  // namespace
}  // namespace rec::mail
