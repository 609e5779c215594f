// The structures of a DBX mail folder file and their readers. Every reader
// reads at once from a binary input stream, bounded by the stream's size, and
// reports every structural fault as a DbxException with its message.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace rec::mail {

class DbxException : public std::runtime_error {
public:
    explicit DbxException(const std::string& message) : std::runtime_error(message) {}
};

// Size of the stream (0 when it cannot be told).
uint64_t StreamSizeOf(std::istream& stream);

// Deepest tree node below the root that is read.
inline constexpr int kMaxDbxTreeDepth = 64;

class DbxFileHeader {
public:
    static constexpr size_t kSize = 9404;
    static constexpr size_t kWords = kSize / 4;
    static constexpr size_t kTreeEntries = 49;  // entries in the message tree
    static constexpr size_t kTreeRoot = 57;     // root node of the message tree

    explicit DbxFileHeader(std::istream& stream);
    uint32_t GetValue(size_t index) const;

private:
    std::array<uint32_t, kWords> Words{};
};

class DbxTree {
public:
    DbxTree(std::istream& stream, uint32_t root, uint32_t values);
    uint32_t GetValue(size_t index) const;
    size_t GetValueCount() const { return Values.size(); }

private:
    void readValues(std::istream& stream, uint32_t parent, uint32_t node, uint64_t first, uint64_t count, int depth);

    uint64_t StreamSize = 0;
    std::vector<uint32_t> Values;
    std::unordered_set<uint32_t> Visited;
};

// Value types of the indexed info objects.
enum DbxDataType : int { kDbxUnknown = 0, kDbxInteger = 1, kDbxTime = 2, kDbxString = 4, kDbxData = 8 };

class DbxIndexedInfo {
public:
    static constexpr size_t kMaxIndex = 32;

    DbxIndexedInfo(std::istream& stream, uint32_t pointer);
    virtual ~DbxIndexedInfo() = default;

    virtual std::string GetIndexText(size_t index) const;
    virtual int GetIndexDataType(size_t index) const;

    uint32_t GetIndexes() const { return Mask; }
    size_t GetBodyLength() const { return Body.size(); }
    bool HasIndex(size_t index) const { return index < kMaxIndex && (Mask >> index & 1) != 0; }
    // Start and length of a value (nullptr and 0 when missing).
    const uint8_t* GetValue(size_t index, size_t& length) const;
    // The value as a little-endian integer of at most 4 bytes (0 when missing).
    uint32_t GetValue(size_t index) const;
    // The value as a little-endian number of at most 8 bytes (a FILETIME).
    uint64_t GetValue64(size_t index) const;
    // The value as a zero-terminated string within its length ("" when missing).
    std::string GetString(size_t index) const;

protected:
    void readIndexedInfo(std::istream& stream, uint32_t pointer);

    std::vector<uint8_t> Body;
    std::array<uint8_t, 3 * kMaxIndex> Direct{};  // the bytes of direct values
    std::array<size_t, kMaxIndex> Start{};
    std::array<size_t, kMaxIndex> Length{};
    std::array<bool, kMaxIndex> IsDirect{};
    uint32_t Mask = 0;
    uint8_t Counter = 0;
};

class DbxMessageInfo : public DbxIndexedInfo {
public:
    static constexpr size_t kMessageAddress = 0x04;
    static constexpr size_t kSubject = 0x08;
    static constexpr size_t kSenderName = 0x0D;
    static constexpr size_t kSenderAddress = 0x0E;
    static constexpr size_t kReceived = 0x12;
    static constexpr size_t kReceiverAddress = 0x14;

    using DbxIndexedInfo::DbxIndexedInfo;
    std::string GetIndexText(size_t index) const override;
    int GetIndexDataType(size_t index) const override;
};

class DbxFolderInfo : public DbxIndexedInfo {
public:
    using DbxIndexedInfo::DbxIndexedInfo;
    std::string GetIndexText(size_t index) const override;
    int GetIndexDataType(size_t index) const override;
};

// The text of one message, read along its chain of blocks.
class DbxMessage {
public:
    DbxMessage(std::istream& stream, uint32_t address);
    const std::string& GetText() const { return Text; }
    size_t GetLength() const { return Text.size(); }
    // Removes every carriage return from the text.
    void Convert();
    // Counts header lines and body lines (the header ends at the first empty line).
    void Analyze(size_t& headerLines, size_t& bodyLines) const;

private:
    void readMessageText(std::istream& stream, uint32_t address);

    std::string Text;
};

class DbxFolderList {
public:
    static constexpr size_t kSize = 104;
    DbxFolderList(std::istream& stream, uint32_t pointer);

private:
    std::array<uint8_t, kSize> Bytes{};
};

class DbxConditions {
public:
    DbxConditions(std::istream& stream, uint32_t pointer);
    const std::string& GetText() const { return Text; }

private:
    std::string Text;
};

class DbxFileInfo {
public:
    DbxFileInfo(std::istream& stream, uint32_t pointer, uint32_t length);
    // The folder name (a 1560-byte block), else empty.
    std::string GetFolderName() const;
    // The time text (a 264-byte block), else empty.
    std::string GetFileInfoTime() const;

private:
    std::vector<uint8_t> Bytes;
};

// A Windows FILETIME as local time "yyyy/mm/dd hh:mm:ss".
std::string FileTime2String(uint64_t fileTime);

}  // namespace rec::mail
