/*
 * Tests the PST reader in three ways: against readpst run on the same sample stores, against known
 * contents of single samples, and against stores that are missing, damaged or not PST at all. A
 * test opens a store, lets AddFolders fill an in-memory tree, hands a node of that tree to
 * ListMessages, and then passes the same node with a row index to ShowMessage. Log lines are
 * caught through SetActivityLogHandler, a single global handler, so a helper that installs its own
 * replaces the one before it. Tests that need the shared samples skip themselves when those are
 * absent.
 */
#include "mailreader/pst_mail_reader.h"

#include <gtest/gtest.h>
#include <libpst/libpst.h>

#include <filesystem>
#include <algorithm>
#include <map>
#include <random>

#include "mailreader/charset_conversion.h"
#include "mailreader/isolated_child.h"
#include "mailreader/mail_log.h"
#include "mailreader/mail_test_support.h"

namespace rec::mail {
namespace {

namespace fs = std::filesystem;

// An empty name gives the sample folder itself, which serves both for the existence check and for
// listing all samples.
std::string SharedPst(const std::string& name) { return test::SharedMailFixtures() + "/pst/" + name; }

// readpst's files of one PST: for each folder name, the subject of each
// message file and the attachment files beside it.
struct OracleMessage {
    // Text of the first "Subject: " line of the message file; empty when there is none.
    std::string Subject;
    // Keys are the file names with the message's own "<name>-" prefix cut off, so they compare
    // directly with the reader's attachment names.
    std::map<std::string, std::string> Attachments;  // name -> bytes
};

// Reads back everything found below dir, so dir has to be empty before the call. When readpst
// exits with an error the map is empty, and a caller then finds no match for its messages.
std::map<std::string, std::vector<OracleMessage>> RunReadpst(const std::string& pst, const std::string& dir) {
    int status = 0;
    test::RunCommand("readpst -q -S -o " + test::Quote(dir) + " " + test::Quote(pst) + " 2>&1", &status);
    std::map<std::string, std::vector<OracleMessage>> folders;
    if (status != 0) return folders;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::string name = entry.path().filename().string();
        // A dash marks a file written beside a message, such as "3-photo.jpg" next to message "3";
        // those are picked up with their message further down.
        if (name.find('-') != std::string::npos) continue;
        OracleMessage message;
        for (const std::string& line : test::SplitLines(test::ReadWholeFile(entry.path().string()))) {
            if (line.rfind("Subject: ", 0) == 0) {
                // 9 is the length of "Subject: ".
                message.Subject = line.substr(9);
                // Stops at the first hit, so a subject line further down, in the body or in an
                // embedded message, cannot replace the message's own.
                break;
            }
        }
        for (const auto& side : fs::directory_iterator(entry.path().parent_path())) {
            std::string sideName = side.path().filename().string();
            // The dash is part of the prefix so that message "1" does not claim "10-photo.jpg",
            // which belongs to message "10".
            if (sideName.rfind(name + "-", 0) == 0) {
                message.Attachments[sideName.substr(name.size() + 1)] = test::ReadWholeFile(side.path().string());
            }
        }
        // Keyed by the last path component alone: folders of the same name in different branches
        // share one entry.
        folders[entry.path().parent_path().filename().string()].push_back(std::move(message));
    }
    return folders;
}

// Every node of a folder tree, depth first.
void CollectNodes(TMemoryTreeNode* node, std::vector<TMemoryTreeNode*>& nodes) {
    // A parent goes in before its children, so index 0 is the start node and the folder at index n
    // is the one numbered n - 1 in walk order.
    nodes.push_back(node);
    for (auto& child : node->Children) CollectNodes(child.get(), nodes);
}

// Walks every sample store completely and looks up each listed message in readpst's output by
// folder name and subject. Order is not compared, because the files come from a directory
// iteration that promises none.
TEST(PstMailReaderTest, SharedPstFilesAgainstReadpst) {
    if (!fs::exists(SharedPst(""))) GTEST_SKIP() << "no shared mail samples";
    size_t messages = 0;
    size_t attachments = 0;
    std::map<std::string, size_t> topMessages;
    for (const auto& entry : fs::directory_iterator(SharedPst(""))) {
        const std::string path = entry.path().string();
        const std::string name = entry.path().filename().string();
        const std::string dir = test::ScratchDir("readpst_" + name);
        auto oracle = RunReadpst(path, dir);
        // readpst writes the top folder's messages into its one folder below dir.
        std::string topFolder;
        for (const auto& sub : fs::directory_iterator(dir)) topFolder = sub.path().filename().string();
        OutlookVanix reader;
        reader.Open(path);
        TMemoryTreeNode root(name, 0);
        reader.AddFolders(&root);
        // Without this a store that failed to open would pass, since the loops below would find
        // next to nothing to compare.
        ASSERT_FALSE(root.Children.empty()) << name;
        std::vector<TMemoryTreeNode*> nodes;
        CollectNodes(&root, nodes);
        for (size_t n = 0; n < nodes.size(); ++n) {
            TMemoryTreeNode* folder = nodes[n];
            if (folder != &root) {
                EXPECT_EQ(folder->Data, static_cast<int>(n - 1)) << name;  // numbered in walk order
            }
            TMemoryListView list;
            reader.ListMessages(folder, &list);
            if (folder == &root) topMessages[name] = list.Rows.size();
            for (size_t i = 0; i < list.Rows.size(); ++i) {
                const TMailListRow& row = list.Rows[i];
                Mail mail;
                // The row index means the position in the list just filled from the same folder,
                // so listing and showing have to use the same node.
                reader.ShowMessage(mail, folder, static_cast<int>(i));
                // Each message must give at least one form of body; which one depends on the
                // message.
                EXPECT_FALSE(mail.RawText.empty() && mail.HtmlBody.empty() && mail.PlainBody.empty() && mail.RtfBody.empty());
                // The list's image index tells about attachments before the message is opened: 0
                // with at least one, -1 with none. Both calls have to agree on it.
                EXPECT_EQ(row.ImageIndex, mail.Attachments.empty() ? -1 : 0) << name;
                // The operator adds an empty list for a folder readpst did not write, so such a
                // folder fails at the ASSERT_NE below with the store and subject named.
                const auto& written = oracle[folder == &root ? topFolder : folder->Text];
                auto match = std::find_if(written.begin(), written.end(), [&](const OracleMessage& m) { return m.Subject == row.Caption; });
                ASSERT_NE(match, written.end()) << name << ": " << row.Caption;
                for (const auto& attachment : mail.Attachments) {
                    auto file = match->Attachments.find(attachment->Name);
                    if (file == match->Attachments.end()) continue;  // readpst writes embedded messages inline
                    EXPECT_EQ(attachment->Data, file->second) << name << ": " << attachment->Name;
                    ++attachments;
                }
                ++messages;
            }
        }
    }
    // Lower bounds on what was really compared: attachments without a counterpart are passed over
    // above, so without these counts the test could succeed with nothing checked.
    EXPECT_GE(messages, 6u);
    EXPECT_GE(attachments, 4u);
    // Stores whose one message lies in the top folder itself.
    for (const char* name : {"hht_alpha-beta-gamma-delta.pst", "rubymsg_200_recipients.pst", "rubymsg_msgInMsg.pst"}) {
        // A store that is absent from the sample folder reads as 0 here and fails too.
        EXPECT_EQ(topMessages[name], 1u) << name;
    }
}

// An ANSI store's 8-bit names come from its code page: this one names the
// Japanese code page on an item only, and its folders are in Shift-JIS.
TEST(PstMailReaderTest, AnsiFolderNamesFromTheStoreCodePage) {
    if (!fs::exists(SharedPst("hht_contacts97-2002.pst"))) GTEST_SKIP() << "no shared mail samples";
    OutlookVanix reader;
    reader.Open(SharedPst("hht_contacts97-2002.pst"));
    TMemoryTreeNode root("hht_contacts97-2002.pst", 0);
    reader.AddFolders(&root);
    std::vector<TMemoryTreeNode*> nodes;
    CollectNodes(&root, nodes);
    std::vector<std::string> names;
    // Starts at 1 to leave out the root, whose text was given by the test and not read from the
    // store.
    for (size_t n = 1; n < nodes.size(); ++n) names.push_back(nodes[n]->Text);
    // "削除済みアイテム" and "連絡先 (Contact dedicated)", as iconv reads them from CP932.
    for (const char* hex : {"8ded8f9c8dcf82dd8341834383658380",
                            "9841978d90e62028436f6e746163742064656469636174656429"}) {
        std::optional<std::string> expected = ConvertCharset(test::FromHex(hex), "CP932", "UTF-8");
        ASSERT_TRUE(expected);
        EXPECT_NE(std::find(names.begin(), names.end(), *expected), names.end())
            << *expected << " among " << ::testing::PrintToString(names);
    }
    // The two names above prove the conversion for known folders; this extends it to the others,
    // as a name left in its 8-bit code page would as a rule not be valid UTF-8.
    for (const std::string& folder : names) EXPECT_TRUE(IsValidUtf8(folder)) << folder;
}

TEST(PstMailReaderTest, SampleMessageColumnsAndBody) {
    if (!fs::exists(SharedPst("pstsdk_sample1.pst"))) GTEST_SKIP() << "no shared mail samples";
    OutlookVanix reader;
    reader.Open(SharedPst("pstsdk_sample1.pst"));
    TMemoryTreeNode root("pstsdk_sample1.pst", 0);
    reader.AddFolders(&root);
    ASSERT_EQ(root.Children.size(), 2u);
    EXPECT_EQ(root.Children[1]->Text, "Sample1");
    TMemoryListView list;
    reader.ListMessages(root.Children[1].get(), &list);
    ASSERT_EQ(list.Rows.size(), 1u);
    EXPECT_EQ(list.Rows[0].Caption, "Here is a sample message");
    ASSERT_EQ(list.Rows[0].SubItems.size(), 4u);
    EXPECT_EQ(list.Rows[0].SubItems[0], "Terry Mahaffey");
    EXPECT_EQ(list.Rows[0].ImageIndex, 0);
    std::vector<std::string> log;
    SetActivityLogHandler([&](const std::string& line) { log.push_back(line); });
    // The first reader has already listed the folder, the second never has. Both must show row 0
    // of the same node, so ShowMessage may not depend on an earlier ListMessages call on the same
    // object; the node's number and name have to be enough.
    for (OutlookVanix* shower : {&reader, new OutlookVanix}) {
        shower->Open(SharedPst("pstsdk_sample1.pst"));
        Mail mail;
        shower->ShowMessage(mail, root.Children[1].get(), 0);
        EXPECT_NE(mail.RawText.find("Subject: Here is a sample message"), std::string::npos);
        EXPECT_NE(mail.HtmlBody.find("<html"), std::string::npos);
        EXPECT_TRUE(mail.PlainBody.empty());  // one body only
        ASSERT_EQ(mail.Attachments.size(), 1u);
        EXPECT_EQ(mail.Attachments[0]->Name, "leah_thumper.jpg");
        // JPEG data begins with these three bytes, so this shows that the content arrived
        // undamaged at its start and was not left in some transfer encoding.
        EXPECT_EQ(mail.Attachments[0]->Data.substr(0, 3), "\xff\xd8\xff");
        // Only the second reader of the loop was allocated with new; the first lives on the stack.
        if (shower != &reader) delete shower;
    }
    // One line for each of the two ShowMessage calls, and nothing for opening the store again.
    EXPECT_EQ(log, (std::vector<std::string>{"HTML: ", "HTML: "}));
    SetActivityLogHandler(nullptr);
}

TEST(PstMailReaderTest, OpenFailuresAreLogged) {
    std::vector<std::string> log;
    SetActivityLogHandler([&](const std::string& line) { log.push_back(line); });
    std::string dir = test::ScratchDir("pst_open");
    OutlookVanix reader;
    reader.Open(dir + "/missing.pst");
    TMemoryTreeNode root("missing.pst", 0);
    reader.AddFolders(&root);
    EXPECT_TRUE(root.Children.empty());
    // Opening and adding folders together report a missing file once, not once per call.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "error opening " + dir + "/missing.pst");

    log.clear();
    // This file exists and can be read but holds no PST structure, so it fails later than the
    // missing one. The same reader is used again, which also checks that a failed Open does not
    // block the next.
    test::WriteWholeFile(dir + "/garbage.pst", std::string(4096, 'x'));
    reader.Open(dir + "/garbage.pst");
    reader.AddFolders(&root);
    TMemoryListView list;
    reader.ListMessages(&root, &list);
    EXPECT_TRUE(root.Children.empty());
    EXPECT_TRUE(list.Rows.empty());
    // Only that something was logged is fixed here, not the wording or the number of lines.
    EXPECT_FALSE(log.empty());
    SetActivityLogHandler(nullptr);
}

// What a walk through a file as the window makes it (folders, every folder's
// list, every message) gave, and the log lines it wrote.
struct PstWalk {
    // Direct sub-folders of the file's node. Rows and Attachments are counted in these folders
    // alone, not in the file's own node or in deeper levels.
    size_t Folders = 0;
    size_t Rows = 0;
    size_t Attachments = 0;
    std::vector<std::string> Log;
};

// Makes no test assertions itself, so it can run on intact and damaged stores alike and leave the
// judgement to the caller. It takes over the global log handler and leaves none installed, so a
// caller's own handler is gone afterwards.
PstWalk WalkPst(const std::string& path) {
    PstWalk walk;
    // The handler writes into walk by reference, which is why it is removed before walk is
    // returned.
    SetActivityLogHandler([&](const std::string& line) { walk.Log.push_back(line); });
    OutlookVanix reader;
    reader.Open(path);
    TMemoryTreeNode root("file", 0);
    reader.AddFolders(&root);
    walk.Folders = root.Children.size();
    for (const auto& folder : root.Children) {
        TMemoryListView list;
        reader.ListMessages(folder.get(), &list);
        walk.Rows += list.Rows.size();
        for (size_t i = 0; i < list.Rows.size(); ++i) {
            Mail mail;
            reader.ShowMessage(mail, folder.get(), static_cast<int>(i));
            walk.Attachments += mail.Attachments.size();
        }
    }
    SetActivityLogHandler(nullptr);
    return walk;
}

bool Logged(const PstWalk& walk, const std::string& line) {
    return std::find(walk.Log.begin(), walk.Log.end(), line) != walk.Log.end();
}

// Damaged copies of a sample on which libpst reads outside its buffers or
// runs out of memory and exits: the reader reports a failed read and the
// program goes on (an overflow that goes unnoticed without AddressSanitizer
// still gives less than the intact file). Then more copies, cut or changed at places from a fixed
// seed, must not take the program down either.
TEST(PstMailReaderTest, DamagedFilesFailCleanly) {
    const std::string samplePath = SharedPst("pstsdk_sample1.pst");
    if (!fs::exists(samplePath)) GTEST_SKIP() << "no shared mail samples";
    const std::string sample = test::ReadWholeFile(samplePath);
    // The intact walk is the yardstick for the damaged copies. Its one row and one attachment add
    // up to 2, so a known damaged copy must reach less than 2 to pass.
    const PstWalk intact = WalkPst(samplePath);
    ASSERT_EQ(intact.Folders, 2u);
    ASSERT_EQ(intact.Rows, 1u);
    ASSERT_EQ(intact.Attachments, 1u);

    struct Damage {
        const char* Name;
        bool Overflows;                                  // caught where AddressSanitizer is on
        size_t Length;                                   // cut to this length
        std::vector<std::pair<size_t, uint8_t>> Bytes;  // (offset, new value)
    };
    // The new byte values are octal: 0377 is 255 and 0100 is 64. Each offset has to lie below the
    // entry's Length, because the cut is made before the bytes are changed.
    const Damage known[] = {
        {"cut after 158476 bytes", true, 158476, {}},
        {"nine bytes changed", false, sample.size(),
         {{37218, 0100}, {61849, 0377}, {102224, 0377}, {104776, 0360}, {129742, 0377}, {157731, 0377}, {181795, 0377},
          {208570, 0001}, {233013, 0272}}},
        {"cut after 158368 bytes, four bytes changed", true, 158368, {{41358, 0000}, {128213, 0236}, {150478, 0377}, {150645, 0304}}},
    };
    const std::string dir = test::ScratchDir("pst_damaged");
    for (const Damage& damage : known) {
        // With Length equal to the sample's size this copies the whole file, which is how an entry
        // changes bytes without a cut.
        std::string bytes = sample.substr(0, damage.Length);
        for (auto [offset, value] : damage.Bytes) bytes[offset] = static_cast<char>(value);
        const std::string path = dir + "/known.pst";
        test::WriteWholeFile(path, bytes);
        const PstWalk walk = WalkPst(path);
        // The copy that does not overflow must give the error line in every build. For the other
        // two it is required only under AddressSanitizer, as an ordinary build may read past a
        // buffer without stopping.
        if (!damage.Overflows || kAddressSanitizerBuild) {
            EXPECT_TRUE(Logged(walk, "error reading " + path)) << damage.Name;
        }
        EXPECT_LT(walk.Rows + walk.Attachments, intact.Rows + intact.Attachments) << damage.Name;
    }

    // A fixed seed gives the same copies on every run with the same standard library, so a failing
    // copy number can be reproduced.
    std::mt19937 random(20261218);
    for (int copy = 0; copy < 24; ++copy) {
        std::string bytes = sample;
        if (copy % 2 == 0) {
            // Even copies are cut to between 0 and size - 1 bytes, so each is shorter than the
            // sample and may even be empty.
            bytes.resize(std::uniform_int_distribution<size_t>(0, sample.size() - 1)(random));
        } else {
            std::uniform_int_distribution<size_t> offset(0, sample.size() - 1);
            // Odd copies keep their length and get up to 16 changed bytes; fewer when an offset is
            // drawn twice or the drawn value equals the old one.
            for (int i = 0; i < 16; ++i) bytes[offset(random)] = static_cast<char>(random());
        }
        const std::string path = dir + "/copy" + std::to_string(copy) + ".pst";
        test::WriteWholeFile(path, bytes);
        const PstWalk walk = WalkPst(path);
        // Getting this far is the main result. The bound is loose because a damaged store may list
        // a row more than the single one of the intact sample, but it must not produce rows
        // without limit.
        EXPECT_LE(walk.Rows, 2u) << path;
    }
}

// A changed byte of the sample leaves its attachment without readable data:
// the message shows without it, and the log says so.
TEST(PstMailReaderTest, UnreadableAttachmentIsLeftOut) {
    if (!fs::exists(SharedPst("pstsdk_sample1.pst"))) GTEST_SKIP() << "no shared mail samples";
    std::string bytes = test::ReadWholeFile(SharedPst("pstsdk_sample1.pst"));
    // Flipping all eight bits changes the byte whatever its value was.
    bytes[19072] = static_cast<char>(bytes[19072] ^ 0xFF);
    const std::string path = test::ScratchDir("pst_attachment") + "/sample.pst";
    test::WriteWholeFile(path, bytes);
    std::vector<std::string> log;
    SetActivityLogHandler([&](const std::string& line) { log.push_back(line); });
    OutlookVanix reader;
    reader.Open(path);
    TMemoryTreeNode root("sample.pst", 0);
    reader.AddFolders(&root);
    // The folder tree and the row must survive the damage, so that what follows tests the
    // attachment alone.
    ASSERT_EQ(root.Children.size(), 2u);
    TMemoryListView list;
    reader.ListMessages(root.Children[1].get(), &list);
    ASSERT_EQ(list.Rows.size(), 1u);
    Mail mail;
    reader.ShowMessage(mail, root.Children[1].get(), 0);
    SetActivityLogHandler(nullptr);
    EXPECT_NE(mail.HtmlBody.find("<html"), std::string::npos);
    EXPECT_TRUE(mail.Attachments.empty());
    // The comparison is exact: adding folders and listing write no line, and the body is reported
    // before the attachment that failed.
    EXPECT_EQ(log, (std::vector<std::string>{"HTML: ", "error reading attachment leah_thumper.jpg"}));
}

// Lower-casing goes with removing the prefix: an address without "SMTP:" keeps its capitals, and a
// bare "SMTP:" with nothing behind it is returned as it stands.
TEST(PstMailReaderTest, SenderAddressPrefix) {
    EXPECT_EQ(PstSenderAddress("SMTP:Ann.Lee@Example.ORG"), "ann.lee@example.org");
    EXPECT_EQ(PstSenderAddress("Ann.Lee@Example.ORG"), "Ann.Lee@Example.ORG");
    EXPECT_EQ(PstSenderAddress("SMTP:"), "SMTP:");
}

// Little-endian bytes of v, as the header fields of compressed RTF need them: 45 (0x2d) becomes 2d
// 00 00 00.
std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

TEST(PstMailReaderTest, CompressedRtf) {
    const std::string text = "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n";
    // A 16-byte header of four little-endian fields, then the compressed data. The first field
    // counts the bytes after itself: 0x2d is 45, and the array holds 4 + 45 = 49. The second is
    // the size of the text, 0x2b or 43. The type word "LZFu" and a checksum follow.
    const unsigned char lzfu[] = {0x2d, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xf1, 0xc5,
                                  0xc7, 0xa7, 0x03, 0x00, 0x0a, 0x00, 0x72, 0x63, 0x70, 0x67, 0x31, 0x32, 0x35, 0x42,
                                  0x32, 0x0a, 0xf3, 0x20, 0x68, 0x65, 0x6c, 0x09, 0x00, 0x20, 0x62, 0x77, 0x05, 0xb0,
                                  0x6c, 0x64, 0x7d, 0x0a, 0x80, 0x0f, 0xa0};
    std::string compressed(reinterpret_cast<const char*>(lzfu), sizeof lzfu);
    EXPECT_EQ(DecompressRtf(compressed.data(), compressed.size()), std::optional<std::string>(text));

    // The same header for an uncompressed body. The 12 stands for the three fields after the
    // first, so the 43 bytes of text give 55.
    std::string mela = Le32(static_cast<uint32_t>(text.size() + 12)) + Le32(static_cast<uint32_t>(text.size())) + "MELA" +
                       Le32(0) + text;
    EXPECT_EQ(DecompressRtf(mela.data(), mela.size()), std::optional<std::string>(text));

    // A declared size far above what the compressed data can give is refused.
    std::string huge = compressed;
    // Offset 4 holds the size of the text; the compressed bytes themselves stay intact.
    huge.replace(4, 4, Le32(0x7FFFFFF0));
    EXPECT_EQ(DecompressRtf(huge.data(), huge.size()), std::nullopt);
    // Ten bytes end inside the 16-byte header.
    EXPECT_EQ(DecompressRtf(compressed.data(), 10), std::nullopt);
    std::string unknown = compressed;
    // Offset 8 holds the type word, here neither "LZFu" nor "MELA".
    unknown.replace(8, 4, "ABCD");
    EXPECT_EQ(DecompressRtf(unknown.data(), unknown.size()), std::nullopt);
}

// Compares DecompressRtf with readpst on a real body. libpst runs inside the test process here, so
// its objects have to be loaded and freed by hand.
TEST(PstMailReaderTest, RtfBodyOfASampleMatchesReadpst) {
    const std::string path = SharedPst("rubymsg_msgInMsg.pst");
    if (!fs::exists(path)) GTEST_SKIP() << "no shared mail samples";
    std::string dir = test::ScratchDir("readpst_rtf");
    int status = 0;
    test::RunCommand("readpst -q -S -o " + test::Quote(dir) + " " + test::Quote(path) + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    std::string expected;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().filename().string().find("rtf-body.rtf") != std::string::npos) expected = test::ReadWholeFile(entry.path());
    }
    // Guards against comparing with nothing if readpst wrote no RTF body.
    ASSERT_FALSE(expected.empty());
    // The message sits in the top folder, which the reader does not list: take
    // its compressed body from libpst directly.
    pst_file file{};
    // The libpst calls build on each other: the index gives the descriptor tree whose head is
    // parsed next, and that parsed item leads to the top folder.
    ASSERT_EQ(pst_open(&file, path.c_str(), nullptr), 0);
    ASSERT_EQ(pst_load_index(&file), 0);
    pst_load_extended_attributes(&file);
    pst_item* root = pst_parse_item(&file, file.d_head, nullptr);
    pst_desc_tree* top = pst_getTopOfFolders(&file, root);
    std::optional<std::string> rtf;
    for (pst_desc_tree* d = top->child; d != nullptr; d = d->next) {
        // A descriptor without data has no item to parse, and an item that is not a mail has no
        // email part; both are passed over.
        pst_item* item = d->desc ? pst_parse_item(&file, d, nullptr) : nullptr;
        if (item && item->email && item->email->rtf_compressed.data) {
            rtf = DecompressRtf(item->email->rtf_compressed.data, item->email->rtf_compressed.size);
        }
        // DecompressRtf returns a string of its own, so the item that owns the compressed bytes
        // can be freed at once.
        if (item) pst_freeItem(item);
    }
    pst_freeItem(root);
    pst_close(&file);
    EXPECT_EQ(rtf, std::optional<std::string>(expected));
}

}  // namespace
}  // namespace rec::mail
