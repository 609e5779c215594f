/*
 * Checks saving against real scratch folders and the text conversions against exact expected
 * strings. The file tests plant symbolic links and read the link's target afterwards, to show that
 * it was left untouched.
 */
#include "mailreader/mail_save.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/rtf_reader.h"
#include "mailreader/mail.h"
#include "mailreader/mail_test_support.h"

namespace rec::mail {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as "", so comparing with non-empty text also proves that the
// file exists.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(MailSave, NumbersTheSavesOfOneFolder) {
    const std::string dir = test::ScratchDir("save_numbers");
    EXPECT_EQ(SaveNumberedMail(dir, true, "<p>one</p>"), dir + "/Email001.html");
    EXPECT_EQ(SaveNumberedMail(dir, true, "<p>two</p>"), dir + "/Email002.html");
    // The extension is part of the name tested, so RTF files count from 1 beside the two HTML
    // files.
    EXPECT_EQ(SaveNumberedMail(dir, false, "{\\rtf1 x}"), dir + "/Email001.rtf");
    EXPECT_EQ(Read(dir + "/Email001.html"), "<p>one</p>");
    EXPECT_EQ(Read(dir + "/Email002.html"), "<p>two</p>");
    // A link planted at the next name is passed over, never written through.
    const std::string victim = test::ScratchDir("save_victim") + "/victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, dir + "/Email002.rtf");
    EXPECT_EQ(SaveNumberedMail(dir, false, "{\\rtf1 y}"), dir + "/Email003.rtf");
    EXPECT_EQ(Read(victim), "keep");
    // Creation fails for a reason other than a taken name, so the result is empty after the first
    // attempt.
    EXPECT_EQ(SaveNumberedMail(dir + "/missing", true, "x"), "");
}

TEST(MailSave, AttachmentTargetStaysInTheFolder) {
    // Both slash and backslash act as separators, and only the last part is kept. Names with
    // nothing usable after the last separator give no path.
    const std::pair<const char*, const char*> cases[] = {
        {"report.pdf", "/save/report.pdf"},
        {"../../etc/passwd", "/save/passwd"},
        {"C:\\Windows\\evil.exe", "/save/evil.exe"},
        {"..", ""},
        {"", ""},
        {"dir/", ""},
    };
    for (const auto& [name, target] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(AttachmentTargetPath("/save", Attachment(name, "data")), target);
    }
    // A folder that already ends in a slash gets no second one.
    EXPECT_EQ(AttachmentTargetPath("/", Attachment("a.txt", "")), "/a.txt");
}

TEST(MailSave, WriteMailFileRefusesALink) {
    const std::string dir = test::ScratchDir("save_link");
    std::ofstream(dir + "/victim") << "keep";
    fs::create_symlink(dir + "/victim", dir + "/att.bin");
    EXPECT_FALSE(Attachment("att.bin", "evil").SaveTo(dir + "/att.bin"));
    EXPECT_EQ(Read(dir + "/victim"), "keep");
    // The same call succeeds on an unused name, so the refusal above comes from the link.
    EXPECT_TRUE(Attachment("new.bin", "data").SaveTo(dir + "/new.bin"));
    EXPECT_EQ(Read(dir + "/new.bin"), "data");
}

TEST(MailSave, PlainTextRoundTripsThroughRtf) {
    // The literal is split before "e" because a hex escape would otherwise take that letter as
    // another digit. Braces and the backslash are RTF syntax and must survive escaping.
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e {x} \\ y\r\nline two \xE6\x97\xA5";
    const std::string rtf = PlainTextToRtf(text);
    EXPECT_TRUE(IsRtf(rtf));
    EXPECT_EQ(ReadRtf(rtf).PlainText(), "Gr\xC3\xBC\xC3\x9F" "e {x} \\ y\nline two \xE6\x97\xA5");
}

TEST(MailSave, HtmlIsSavedUnderAUtf8Declaration) {
    const std::string meta = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
    // Covered here are mixed case, blanks around "=", both insertion points, and "charset=" in
    // body text, which is no declaration. In the last case "<metadata" is not a meta tag, and the
    // unclosed "<meta" declares nothing.
    const struct {
        const char* In;
        std::string Out;
    } cases[] = {
        {"<html><head><META content='text/html; CHARSET=iso-8859-1' http-equiv=Content-Type></head></html>",
         "<html><head><META content='text/html; CHARSET=utf-8' http-equiv=Content-Type></head></html>"},
        {"<meta charset = \"windows-1252\"><p>x", "<meta charset = \"utf-8\"><p>x"},
        {"<HTML><HEAD dir=ltr><title>t</title></HEAD>", "<HTML><HEAD dir=ltr>" + meta + "<title>t</title></HEAD>"},
        {"<html><body>charset=latin1</body>", "<html>" + meta + "<body>charset=latin1</body>"},
        {"<p>plain", meta + "<p>plain"},
        {"<metadata charset=x><meta", meta + "<metadata charset=x><meta"},
    };
    for (const auto& c : cases) EXPECT_EQ(HtmlForSaving(c.In), c.Out) << c.In;
}

}  // namespace
}  // namespace rec::mail
