#include "mailreader/lang_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "mailreader/mail_test_support.h"

namespace rec::mail {
namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(MailLanguage, MissingFileOrKeyGivesTheMissingText) {
    const std::string dir = test::ScratchDir("lang_missing");
    std::filesystem::create_directories(dir + "/lang");
    WriteFile(dir + "/lang/de.lng", "[MainForm]\r\nButtonBack=Zur\xC3\xBC" "ck\r\nCheckBoxShowHeader=\r\n");
    TLanguage ge;
    EXPECT_FALSE(ge.Load(dir, "ge"));
    EXPECT_EQ(ge.Translate("MainForm", "ButtonBack"), "<missing string: ButtonBack in MainForm>");
    TLanguage de;
    ASSERT_TRUE(de.Load(dir, "de"));
    EXPECT_EQ(de.Translate("MainForm", "ButtonBack"), "Zur\xC3\xBC" "ck");
    EXPECT_EQ(de.Translate("MainForm", "CheckBoxShowHeader"), "");  // an empty value is a caption too
    EXPECT_EQ(de.Translate("MainForm", "ButtonSaveMail"), "<missing string: ButtonSaveMail in MainForm>");
    EXPECT_EQ(de.Translate("FindMailForm", "FindText"), "<missing string: FindText in FindMailForm>");
    // A code that is no short word never names a file.
    EXPECT_FALSE(de.Load(dir, "../lang/de"));
}

TEST(MailLanguage, DecodesTheCodePageOfTheLanguage) {
    // "戻る" in Shift-JIS, in UTF-8 with and without the byte-order mark, and
    // "Zurück" in Windows-1252.
    EXPECT_EQ(DecodeLanguageFile("B=\x96\xDF\x82\xE9", "ja"), "B=\xE6\x88\xBB\xE3\x82\x8B");
    EXPECT_EQ(DecodeLanguageFile("B=\xE6\x88\xBB\xE3\x82\x8B", "ja"), "B=\xE6\x88\xBB\xE3\x82\x8B");
    EXPECT_EQ(DecodeLanguageFile("\xEF\xBB\xBF" "B=x", "ja"), "B=x");
    EXPECT_EQ(DecodeLanguageFile("B=Zur\xFC" "ck", "de"), "B=Zur\xC3\xBC" "ck");
    // UTF-16 with its mark, either byte order, whatever the language.
    EXPECT_EQ(DecodeLanguageFile(std::string("\xFE\xFF\0B\0=\x62\x3B", 8), "ja"), "B=\xE6\x88\xBB");
    EXPECT_EQ(DecodeLanguageFile(std::string("\xFF\xFE" "B\0=\0\x3B\x62", 8), "de"), "B=\xE6\x88\xBB");
}

// A FIFO named like a language file is neither waited on nor read.
TEST(MailLanguage, AFifoIsNoLanguageFile) {
    const std::string dir = test::ScratchDir("lang_fifo");
    std::filesystem::create_directories(dir + "/lang");
    ASSERT_EQ(::mkfifo((dir + "/lang/fi.lng").c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    TLanguage fi;
    EXPECT_FALSE(fi.Load(dir, "fi"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(MailLanguage, ShippedFilesHoldEveryKey) {
    // The files laid out beside the program: English and the Japanese file in
    // its code page.
    const std::string dir = test::SourceDir() + "/mailreader";
    TLanguage en, ja;
    ASSERT_TRUE(en.Load(dir, "en"));
    ASSERT_TRUE(ja.Load(dir, "ja"));
    const std::pair<const char*, const char*> keys[] = {
        {"MainForm", "ButtonBack"},          {"MainForm", "TabsheetAttachments"}, {"MainForm", "ColumnEMail"},
        {"Mainform", "EmailSavedMsg"},       {"Mainform", "InformationText"},     {"ChooseClientForm", "WinMailBtn"},
        {"FindMailForm", "FindText"},        {"General", "Cancel"},               {"DirSelForm", "ButtonCancel"},
    };
    for (const auto& [section, key] : keys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(en.Translate(section, key).find("<missing"), std::string::npos);
        EXPECT_EQ(ja.Translate(section, key).find("<missing"), std::string::npos);
    }
    EXPECT_EQ(en.Translate("MainForm", "ButtonBack"), "Back");
    EXPECT_EQ(ja.Translate("MainForm", "ButtonBack"), "\xE6\x88\xBB\xE3\x82\x8B");
}

}  // namespace
}  // namespace rec::mail
