/*
 * Checks the mailbox search against folder trees built on disk, a private mount table and a set of
 * shared fixture stores. One helper runs the finder for a client type and returns the sorted paths
 * for comparison; the fixture class builds the tree of links and FIFOs anew for each of its tests.
 * The mount test runs its body in a forked child and compares the text sent back. Where private
 * mounts or the shared stores are not to be had, the test is skipped and does not fail.
 */
#include "mailreader/mailbox_finder.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "mailreader/mail_drives.h"
#include "mailreader/mail_reader.h"
#include "mailreader/mail_test_support.h"

namespace rec::mail {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& path, const std::string& text = "x") { std::ofstream(path, std::ios::binary) << text; }

// Sorts the result, because folder entries come in no fixed order and the tests compare whole
// lists. A given topDone goes up by one per OnTopFolderDone call and is not reset here, so the
// caller starts it at zero.
std::vector<std::string> Find(int clientType, const std::string& folder, int* topDone = nullptr) {
    TMailboxFinder finder;
    finder.ClientType = clientType;
    std::vector<std::string> found;
    finder.OnFound = [&](const std::string& path) { found.push_back(path); };
    finder.OnTopFolderDone = [&] {
        if (topDone) ++*topDone;
    };
    finder.Run(folder);
    std::sort(found.begin(), found.end());
    return found;
}

// A tree with a symbolic-link loop, a link out of the tree, a FIFO named like a
// mailbox and upper- and lower-case extensions.
class MailboxFinderTree : public ::testing::Test {
protected:
    void SetUp() override {
        root = test::ScratchDir("finder_tree");
        outside = test::ScratchDir("finder_outside");
        fs::create_directories(root + "/a/deep");
        fs::create_directories(root + "/b");
        fs::create_directories(root + "/.hidden");
        Touch(root + "/a/Inbox.dbx");
        Touch(root + "/a/deep/Sent.DBX");
        Touch(root + "/.hidden/Old.Dbx");
        Touch(root + "/b/notes.txt", "From: someone\nTo: x\n");
        Touch(root + "/b/plain.txt", "hello\nFrom later lines only\n");
        Touch(outside + "/Elsewhere.dbx");
        // Following this link would lead back to the root and list the same files again under
        // longer paths; the next two would bring in Elsewhere.dbx from outside.
        fs::create_directory_symlink(root, root + "/a/loop");
        fs::create_directory_symlink(outside, root + "/b/out");
        fs::create_symlink(outside + "/Elsewhere.dbx", root + "/b/Link.dbx");
        // Opening a FIFO for reading blocks by default until a writer comes, so a finder that did
        // so would hang here. This name fits the extension search, the next one is for the mbox
        // test.
        ASSERT_EQ(::mkfifo((root + "/b/Pipe.dbx").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo((root + "/b/pipe-mbox").c_str(), 0600), 0);
    }
    std::string root;
    std::string outside;
};

TEST_F(MailboxFinderTree, FindsByExtensionNeverThroughLinksOrFifos) {
    const auto start = std::chrono::steady_clock::now();
    int topDone = 0;
    // The start folder is passed with a trailing slash, yet the expected paths hold a single one.
    // The hidden folder sorts first because '.' comes before 'a' in byte order.
    EXPECT_EQ(Find(kClientOutlookExpress, root + "/", &topDone),
              (std::vector<std::string>{root + "/.hidden/Old.Dbx", root + "/a/Inbox.dbx", root + "/a/deep/Sent.DBX"}));
    // Once after each of the three sub-folders of the start folder.
    EXPECT_EQ(topDone, 3);
    EXPECT_EQ(CountSubfolders(root), 3u);
    // The FIFOs were neither waited on nor taken.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(MailboxFinderTree, MboxTestReadsTheFirstLine) {
    EXPECT_EQ(Find(kClientNetscape, root), (std::vector<std::string>{root + "/b/notes.txt"}));
    EXPECT_TRUE(LooksLikeMbox(root + "/b/notes.txt"));
    EXPECT_FALSE(LooksLikeMbox(root + "/b/plain.txt"));
    EXPECT_FALSE(LooksLikeMbox(root + "/b/pipe-mbox"));
    EXPECT_FALSE(LooksLikeMbox(root + "/a"));
    EXPECT_FALSE(LooksLikeMbox(root + "/missing"));
    Touch(root + "/empty", "");
    EXPECT_FALSE(LooksLikeMbox(root + "/empty"));
}

TEST_F(MailboxFinderTree, CancelStopsEnteringFolders) {
    TMailboxFinder finder;
    finder.ClientType = kClientOutlookExpress;
    int entered = 0;
    finder.OnFolder = [&](const std::string&) { ++entered; };
    finder.Cancelled = [] { return true; };
    std::vector<std::string> found;
    finder.OnFound = [&](const std::string& path) { found.push_back(path); };
    finder.Run(root);
    // OnFolder fires for the start folder before the walk stops, hence one and not zero; the three
    // sub-folders are not entered.
    EXPECT_EQ(entered, 1);
    EXPECT_TRUE(found.empty());
}

TEST(MailboxFinder, ReadsNothingOfTheKernelsFolders) {
    int entered = 0;
    TMailboxFinder finder;
    finder.ClientType = kClientNetscape;
    finder.OnFolder = [&](const std::string&) { ++entered; };
    finder.Run("/proc");
    finder.Run("/sys/kernel");
    // Zero means that OnFolder is not even called for the start folder itself when it lies on one
    // of the system's own mounts.
    EXPECT_EQ(entered, 0);
}

// Runs body in a child process with a private mount table; what it writes to
// out comes back. Nothing when mounts cannot be made here.
std::optional<std::string> InPrivateMountNamespace(const std::function<void(std::string& out)>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // Private propagation keeps the mounts made by body out of the parent's table. Exit code
        // 77 tells the parent that mounts cannot be made here.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        std::string out;
        body(out);
        const bool written = ::write(pipeFds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeFds[1]);
    // With the parent's own write end closed, read returns 0 once the child is gone; left open, it
    // would keep the loop waiting. Reading comes before waitpid because a child facing a full pipe
    // could not finish.
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 77) return std::nullopt;
    if (WEXITSTATUS(status) != 0) return "child failed: " + out;
    return out;
}

// A USB stick as the desktop mounts it, at /run/media/USER/NAME on the
// system's tmpfs of /run: the search and the drive box reach it, while the
// files of /run itself are not read.
TEST(MailboxFinder, SearchesVolumesMountedUnderRunMedia) {
    const std::string stick = test::ScratchDir("finder_stick");
    Touch(stick + "/Inbox", "From - Fri Aug 24 11:55:47 2018\nSubject: hi\n\nbody\n");
    const std::optional<std::string> got = InPrivateMountNamespace([&](std::string& out) {
        const std::string point = "/run/media/tester/STICK";
        // A fresh tmpfs hides the machine's own /run inside the child, so the results do not
        // depend on what it holds. create_directories returns true only when it made something,
        // which it must on an empty tmpfs.
        if (::mount("tmpfs", "/run", "tmpfs", 0, "size=1m") != 0 || !fs::create_directories(point) ||
            ::mount(stick.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            out = "mount failed";
            return;
        }
        // The first line passes the mbox test, so the file's absence from the expected text shows
        // that files of the tmpfs itself are skipped.
        Touch("/run/Stray", "From nobody\n");
        for (const std::string& found : Find(kClientNetscape, "/run")) out += "found " + found + "\n";
        for (const std::string& found : Find(kClientNetscape, "/run/media")) out += "below " + found + "\n";
        // A start folder reached through a link.
        fs::create_directory_symlink("/run", "/run/media/to-run");
        for (const std::string& found : Find(kClientNetscape, "/run/media/to-run")) out += "link " + found + "\n";
        // The machine's other drives vary, so only those under /run enter the compared text.
        for (const TMailDrive& drive : SystemMailDrives(TDriveKinds{}))
            if (drive.Root.rfind("/run", 0) == 0) out += "drive " + drive.Root + "\n";
    });
    if (!got) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(*got,
              "found /run/media/tester/STICK/Inbox\n"
              "below /run/media/tester/STICK/Inbox\n"
              "link /run/media/tester/STICK/Inbox\n"
              "drive /run/media/tester/STICK\n");
}

TEST(MailboxFinder, FindsTheSharedFixtureStores) {
    const std::string dir = test::SharedMailFixtures();
    if (!fs::exists(dir)) GTEST_SKIP() << "no shared mail fixtures";
    EXPECT_EQ(Find(kClientOutlookExpress, dir).size(), 5u);
    EXPECT_EQ(Find(kClientOutlook, dir).size(), 13u);
    EXPECT_EQ(Find(kClientLiveMail, dir).size(), 15u);
    // Every mbox fixture but one (whose first line is empty) starts with a
    // "From " line.
    const auto mboxes = Find(kClientNetscape, dir + "/mbox");
    EXPECT_EQ(mboxes.size(), 7u);
    EXPECT_EQ(std::count(mboxes.begin(), mboxes.end(), dir + "/mbox/mboxparser_testbox.mbox"), 0);
}

}  // namespace
}  // namespace rec::mail
