/*
 * Drives the log box through a fake window whose calls land in the fixture's own variables, so a
 * test can look at lines, corner and visibility after the box has acted. SetUp publishes a fresh
 * box as DebugBoxInstance, because the free DebugLog functions reach the box only through that
 * global. The log file cases work on the real file system, in a folder named after the process id,
 * and check both what is written and which paths are refused.
 */
#include "foundation/debug_box.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using namespace rec;

namespace {

// The box takes ownership of its window, so the fake writes through pointers to variables that the
// fixture keeps. Those must outlive the box, which holds here because TearDown destroys the box
// first.
struct FakeWindow : IDebugBoxWindow {
    std::vector<std::string>* lines;
    int* left;
    int* top;
    bool* visible;
    FakeWindow(std::vector<std::string>* l, int* x, int* y, bool* v) : lines(l), left(x), top(y), visible(v) {}
    void SetCaption(const std::string&) override {}
    void SetBounds(int l, int t, int, int) override {
        *left = l;
        *top = t;
    }
    void SetVisible(bool v) override { *visible = v; }
    void AddLine(const std::string& line) override { lines->push_back(line); }
    // With the box's default size of 250 x 200 this screen gives the far corner 1024 - 250 = 774
    // and 768 - 200 = 568, the numbers the corner test expects.
    int ScreenWidth() const override { return 1024; }
    int ScreenHeight() const override { return 768; }
};

class DebugBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        box = std::make_unique<TDebugBox>(std::make_unique<FakeWindow>(&lines, &left, &top, &visible));
        DebugBoxInstance = box.get();
        DebugLevel = 3;
        // Tests run in one process share this folder, and the result of mkdir is ignored because
        // the folder may be there already. Each test therefore needs file names of its own.
        dir = ::testing::TempDir() + "debug_box_" + std::to_string(::getpid());
        ::mkdir(dir.c_str(), 0700);
    }
    void TearDown() override {
        box.reset();
        // The level is a global that a test may have changed, so it goes back to the value SetUp
        // starts with.
        DebugLevel = 3;
    }
    static std::string ReadAll(const std::string& path) {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::vector<std::string> lines;
    int left = -1, top = -1;
    bool visible = false;
    std::unique_ptr<TDebugBox> box;
    std::string dir;
};

TEST_F(DebugBoxTest, LevelFiltersMessages) {
    struct Case {
        int level;
        // A message passes when its level is at most DebugLevel: at 2, levels 1 and 2 pass and 3
        // does not, which leaves two lines.
        size_t written;  // of one message each at levels 1, 2, 3
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {10, 3}};
    for (const Case& c : cases) {
        lines.clear();
        DebugLevel = c.level;
        DebugLog("one", 1);
        DebugLog("two", 2);
        // The third message takes the template, which compares the level itself before it formats
        // anything.
        DebugLogF(3, "%s", "three");
        EXPECT_EQ(lines.size(), c.written) << "DebugLevel " << c.level;
    }
}

TEST_F(DebugBoxTest, NothingHappensBeforeTheBoxExists) {
    // Only the global is cleared. The fixture's box is still alive, so a message that reached it
    // would show up in lines.
    DebugBoxInstance = nullptr;
    DebugLog("lost", 1);
    DebugLogTime("lost", 1);
    EXPECT_TRUE(lines.empty());
}

TEST_F(DebugBoxTest, TimeStampAndDebugLogTimeBothAddTheTime) {
    box->TimeStamp = true;
    DebugLogTime("msg", 1);
    ASSERT_EQ(lines.size(), 1u);
    const std::string t = LongTimeText();
    // time + " - " + msg + "   " + time (the clock may tick between the two reads)
    EXPECT_NE(lines[0].find(" - msg   "), std::string::npos) << lines[0];
    // Only the length is compared, as the digits may differ: a time text of 8 characters gives 8 +
    // 9 + 8 = 25.
    EXPECT_EQ(lines[0].size(), 2 * t.size() + std::string(" - msg   ").size());
}

TEST_F(DebugBoxTest, LogFileGetsHeaderAndEveryLineAtOnce) {
    const std::string path = dir + "/kvd_session_log.txt";
    box->OpenLogFile(path);
    DebugLog("first", 1);
    const std::string text = ReadAll(path);  // read while the box is still open
    // rfind with position 0 can match only at the start of the text, so this is a starts-with
    // test.
    EXPECT_EQ(text.rfind("\n-------------------- NEW SESSION --------------------\n", 0), 0u) << text;
    EXPECT_NE(text.find(std::string(60, '-') + "\nfirst\n"), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second file starts with its own header; the first receives nothing more.
    const std::string second = dir + "/second.txt";
    box->OpenLogFile(second);
    DebugLog("second", 1);
    EXPECT_EQ(ReadAll(path).find("second"), std::string::npos);
    EXPECT_NE(ReadAll(second).find("NEW SESSION"), std::string::npos);
}

TEST_F(DebugBoxTest, UnwritableLogFileLeavesTheWindowWithTheFailureLine) {
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string readFifo = dir + "/read-pipe";
    ASSERT_EQ(::mkfifo(readFifo.c_str(), 0600), 0);
    // Without O_NONBLOCK this open would wait for a writer. With a reader attached, opening the
    // FIFO for writing can succeed, so the refusal has to come from the kind of file and not from
    // the open.
    const int reader = ::open(readFifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string link = dir + "/dangling";
    ASSERT_EQ(::symlink((dir + "/nowhere").c_str(), link.c_str()), 0);
    struct Case {
        std::string Path;
        int Error;  // the reason the line must give: the open's own
    } cases[] = {
        {dir + "/no/such/folder/log.txt", ENOENT},
        {dir, EISDIR},
        {fifo, ENXIO},  // nobody reads the FIFO: refused at once, not waited on
        {readFifo, EINVAL},  // a FIFO with a reader is no log file either
        {"/dev/null", EINVAL},
        {link, ELOOP},
    };
    // Each path must leave no file name, exactly one line with the reason, and a box that still
    // takes messages.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        lines.clear();
        box->OpenLogFile(c.Path);
        EXPECT_TRUE(box->FileName().empty());
        ASSERT_EQ(lines.size(), 1u);
        // The comparison stops before the address itself, which differs from build to build.
        EXPECT_EQ(lines[0].rfind(std::string("EXCEPTION occured creating debug output file: ") + std::strerror(c.Error) +
                                     " at address: ",
                                 0),
                  0u)
            << lines[0];
        EXPECT_NE(lines[0].find("(TDebugbox.Create)"), std::string::npos);
        DebugLog("still running", 1);
        EXPECT_EQ(lines.back(), "still running");
    }
    char got[16];
    // Read gives 0 when no writer has the FIFO open and -1 when one has but sent nothing; a
    // positive count would mean that log text got through.
    EXPECT_LE(::read(reader, got, sizeof got), 0);  // nothing reached the reader
    ::close(reader);
}

TEST_F(DebugBoxTest, AnExistingLogFileBecomesPrivate) {
    const std::string path = dir + "/planted.txt";
    { std::ofstream(path) << "old session"; }
    // The mode is set explicitly because the one the stream creates depends on the umask.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    box->OpenLogFile(path);
    EXPECT_EQ(box->FileName(), path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask 07777 also covers the setuid, setgid and sticky bits, so none of them may remain.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadAll(path).find("old session"), std::string::npos);
}

TEST_F(DebugBoxTest, ArgumentsThatDoNotFitThePatternAreLoggedNotThrown) {
    int x = 7;
    const void* p = &x;
    struct Case {
        // Each call has its own argument types, so a closure hides them and one loop can run all
        // cases.
        std::function<void()> Log;
        std::string Line;
    } cases[] = {
        {[] { DebugLogF(1, "%d of %s", "seven", 5); }, "%d of %s [seven, 5]"},
        {[] { DebugLogF(1, "%s and %s", "one"); }, "%s and %s [one]"},
        {[] { DebugLogF(1, "%x%", 255u); }, "%x% [255]"},
        {[&] { DebugLogF(1, "%s at %d", p, 2.5); }, "%s at %d [" + Format("%p", p) + ", 2.5]"},
        {[] { DebugLogF(1, "%d items", 3); }, "3 items"},
    };
    for (const Case& c : cases) {
        lines.clear();
        EXPECT_NO_THROW(c.Log());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.Line);
    }
    lines.clear();
    EXPECT_NO_THROW(DebugLogTimeF(1, "%d", "text"));
    ASSERT_EQ(lines.size(), 1u);
    // The fallback text is followed by three spaces and the time; only the part before the
    // changing time is compared.
    EXPECT_EQ(lines[0].rfind("%d [text]   ", 0), 0u);
}

TEST_F(DebugBoxTest, LogFileIsNeverOpenedThroughALink) {
    const std::string target = dir + "/victim.txt";
    { std::ofstream(target) << "keep"; }
    const std::string link = dir + "/link.txt";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    box->OpenLogFile(link);
    EXPECT_TRUE(box->FileName().empty());
    // Unlike the dangling link above, this one leads to an existing file. Truncating through the
    // link would have emptied it.
    EXPECT_EQ(ReadAll(target), "keep");
}

TEST_F(DebugBoxTest, WindowIsPlacedInItsCorner) {
    struct Case {
        TPositions pos;
        int left, top;
    } cases[] = {{TPositions::poTopRight, 774, 0},
                 {TPositions::poTopLeft, 0, 0},
                 {TPositions::poBottomLeft, 0, 568},
                 {TPositions::poBottomRight, 774, 568}};
    for (const Case& c : cases) {
        box->SetPosition(c.pos);
        box->SetVisible(true);
        EXPECT_TRUE(visible);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(top, c.top);
    }
}

}  // namespace
