#include "mailreader/dbx_file.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

namespace rec::mail {
namespace {

void Put32(std::string& bytes, size_t offset, uint32_t value) {
    if (bytes.size() < offset + 4) bytes.resize(offset + 4);
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// An indexed info object at offset 16 of a small stream.
std::string InfoObject(const std::vector<uint32_t>& entries, const std::string& data) {
    std::string bytes(16, '\0');
    Put32(bytes, 16, 16);
    Put32(bytes, 20, static_cast<uint32_t>(entries.size() * 4 + data.size()));
    bytes.resize(28);
    bytes[26] = static_cast<char>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) Put32(bytes, 28 + 4 * i, entries[i]);
    return bytes + data;
}

TEST(DbxFileTest, IndexedValues) {
    // index 0 direct 0xABCDEF; index 8 a string; index 0x12 eight bytes; index 1 a two-byte integer.
    std::string data = std::string("Subject\0", 8) + std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) + "\x34\x12";
    std::istringstream stream(InfoObject({0x80 | 0xABCDEF00u, 0x08 | (0u << 8), 0x12 | (8u << 8), 0x01 | (16u << 8)}, data));
    DbxMessageInfo info(stream, 16);
    EXPECT_EQ(info.GetIndexes(), (1u << 0) | (1u << 1) | (1u << 8) | (1u << 0x12));
    size_t length = 0;
    EXPECT_NE(info.GetValue(0, length), nullptr);
    EXPECT_EQ(length, 3u);  // a direct value is three bytes
    EXPECT_EQ(info.GetValue(0), 0xABCDEFu);
    EXPECT_EQ(info.GetString(8), "Subject");
    EXPECT_EQ(info.GetValue64(0x12), 0x0807060504030201ull);
    EXPECT_EQ(info.GetValue(0x12), 0x04030201u);
    EXPECT_EQ(info.GetValue(1), 0x1234u);  // masked to its two bytes
    EXPECT_EQ(info.GetValue(5), 0u);
    EXPECT_EQ(info.GetString(5), "");
    EXPECT_THROW(info.GetValue(32), DbxException);
    EXPECT_EQ(info.GetIndexText(4), "message address");
    EXPECT_EQ(info.GetIndexDataType(0x12), kDbxTime);
    EXPECT_THROW(info.GetIndexText(32), DbxException);

    std::istringstream folderStream(InfoObject({0x80 | 0x0100u}, ""));
    DbxFolderInfo folder(folderStream, 16);
    EXPECT_EQ(folder.GetIndexText(2), "folder name (newsgroup name)");
    EXPECT_EQ(folder.GetIndexDataType(0x13), kDbxData);
    EXPECT_EQ(folder.GetValue(0), 1u);
}

TEST(DbxFileTest, FileTimeAsLocalTime) {
    struct tm local {};
    local.tm_year = 2006 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 1;
    local.tm_hour = 10;
    local.tm_min = 5;
    local.tm_sec = 7;
    local.tm_isdst = -1;
    uint64_t fileTime = (static_cast<uint64_t>(mktime(&local)) + 11644473600ull) * 10000000ull + 1234;
    EXPECT_EQ(FileTime2String(fileTime), "2006/03/01 10:05:07");
    EXPECT_EQ(FileTime2String(~0ull), "Error converting to local time !");
}

TEST(DbxFileTest, SmallObjects) {
    std::string bytes(8, '\0');
    Put32(bytes, 8, 8);
    Put32(bytes, 12, 5);
    bytes += "rules";
    std::istringstream conditions(bytes);
    EXPECT_EQ(DbxConditions(conditions, 8).GetText(), "rules");
    std::istringstream list(std::string(50, '\0'));
    EXPECT_THROW(DbxFolderList(list, 0), DbxException);

    std::string info(0x618, '\0');
    std::string name = "Inbox";
    info.replace(0x105, name.size(), name);
    std::istringstream infoStream(info);
    DbxFileInfo fileInfo(infoStream, 0, 0x618);
    EXPECT_EQ(fileInfo.GetFolderName(), "Inbox");
    EXPECT_EQ(fileInfo.GetFileInfoTime(), "");

    std::string block(16, '\0');
    Put32(block, 16, 16);
    Put32(block, 24, 11);
    block.resize(32);
    block += "A: b\r\n\r\nc\r\n";
    std::istringstream text(block);
    DbxMessage message(text, 16);
    EXPECT_THROW(DbxMessage(text, 0), DbxException);  // address 0 has no chain: no text
    size_t header = 0, body = 0;
    message.Analyze(header, body);
    EXPECT_EQ(header, 1u);
    EXPECT_EQ(body, 1u);
    message.Convert();
    EXPECT_EQ(message.GetText(), "A: b\n\nc\n");
}

}  // namespace
}  // namespace rec::mail
