/*
 * Reads the objects of a DBX mail file from a seekable stream, each found by its file offset. The
 * constructors do all the reading and copy what they need, so the getters work from memory and no
 * longer touch the stream. Every read goes through ReadAt, which checks the range against the
 * stream's size, and lengths taken from the file are compared with that size before memory is
 * allocated for them. Objects that contradict themselves end in a DbxException, so a constructed
 * object has passed the checks of its reader.
 */
#include "mailreader/dbx_file.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <mutex>
#include <new>
#include <unordered_set>

#include "mailreader/little_endian.h"

namespace rec::mail {

namespace {

// A node is a header of 0x18 bytes and 51 entries of 12 bytes: 24 + 51 * 12 = 636 = 0x27C. Change
// these sizes only together.
constexpr size_t kNodeSize = 0x27C;
constexpr size_t kNodeEntries = 51;
constexpr size_t kInfoHeader = 12;
constexpr size_t kBlockHeader = 16;

// Reads length bytes at offset; false when they are not all in the stream.
bool ReadAt(std::istream& stream, uint64_t size, uint64_t offset, size_t length, uint8_t* out) {
    // Compares with size - offset, since offset + length could wrap around for large values; the
    // first test keeps the subtraction from going below zero.
    if (offset > size || length > size - offset) return false;
    // An earlier read that hit the end leaves error flags set, and seekg would then fail.
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(offset));
    stream.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(length));
    return static_cast<size_t>(stream.gcount()) == length;
}

// An object begins with its own file offset, so a pointer that leads to the wrong place is noticed
// here.
void CheckMarker(const uint8_t* object, uint32_t pointer) {
    if (LoadLe32(object) != pointer) throw DbxException("Wrong object marker !");
}

struct IndexName {
    const char* Text;
    int Type;
};

// The position in the table is the index, and names such as "id 0f" carry it in hexadecimal. Keep
// a row for every index: a missing one would have a null Text, from which GetIndexText cannot
// build a string.
constexpr IndexName kMessageIndexes[DbxIndexedInfo::kMaxIndex] = {
    {"message index", 1}, {"flags", 1}, {"time message created/send", 2}, {"body lines", 1},
    {"message address", 1}, {"original subject", 4}, {"time message saved", 2}, {"message id", 4},
    {"subject", 4}, {"sender eMail address and name", 4}, {"answered to message id", 4},
    {"server/newsgroup/message number", 4}, {"server", 4}, {"sender name", 4}, {"sender eMail address", 4},
    {"id 0f", 0}, {"message priority", 1}, {"message text length", 1}, {"time message created/received", 2},
    {"receiver name", 4}, {"receiver eMail address", 4}, {"id 15", 0}, {"id 16", 1}, {"id 17", 0},
    {"id 18", 1}, {"id 19", 1}, {"OE account name", 4}, {"OE account registry key", 4},
    {"message text structure", 8}, {"id 1d", 0}, {"id 1e", 0}, {"id 1f", 0},
};

constexpr IndexName kFolderIndexes[DbxIndexedInfo::kMaxIndex] = {
    {"folder index", 1}, {"index of the parent folder", 1}, {"folder name (newsgroup name)", 4},
    {"dbx file name", 4}, {"id 04", 1}, {"registry key of the account", 4}, {"flags", 1},
    {"messages in the folder", 1}, {"unread messages in the folder", 1},
    {"index for subfolders of 'local folders'", 1}, {"local folder value", 1}, {"id 0b", 0}, {"id 0c", 0},
    {"max message index on server", 1}, {"min message index on server", 1}, {"id 0f", 1},
    {"max message index local", 1}, {"min message index local", 1}, {"messages to download", 1},
    {"id 13", 8}, {"id 14", 0}, {"id 15", 8}, {"id 16", 0}, {"id 17", 0}, {"id 18", 0}, {"id 19", 0},
    {"id 1a", 1}, {"id 1b", 0}, {"watched messages", 1}, {"id 1d", 0}, {"id 1e", 0}, {"id 1f", 0},
};

const IndexName& LookUp(const IndexName (&table)[DbxIndexedInfo::kMaxIndex], size_t index) {
    if (index >= DbxIndexedInfo::kMaxIndex) throw DbxException("Wrong index !");
    return table[index];
}

// Pads on the left with zeros, so 7 with width 2 gives "07"; a longer number is written in full,
// not cut.
void AppendPadded(std::string& out, int value, int width) {
    char digits[16];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;
    for (int pad = width - static_cast<int>(end - digits); pad > 0; --pad) out.push_back('0');
    out.append(digits, end);
}

}  // namespace

// Leaves the stream at its end with its flags cleared. A stream that cannot tell its position
// counts as empty, which makes later reads of one byte or more fail in ReadAt.
uint64_t StreamSizeOf(std::istream& stream) {
    stream.clear();
    stream.seekg(0, std::ios::end);
    std::streamoff end = stream.tellg();
    stream.clear();
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

DbxFileHeader::DbxFileHeader(std::istream& stream) {
    std::vector<uint8_t> bytes(kSize);
    if (!ReadAt(stream, StreamSizeOf(stream), 0, kSize, bytes.data())) {
        throw DbxException("Error reading object from input stream !");
    }
    for (size_t i = 0; i < kWords; ++i) Words[i] = LoadLe32(bytes.data() + 4 * i);
}

uint32_t DbxFileHeader::GetValue(size_t index) const {
    if (index >= kWords) throw DbxException("Wrong index !");
    return Words[index];
}

DbxTree::DbxTree(std::istream& stream, uint32_t root, uint32_t values) {
    StreamSize = StreamSizeOf(stream);
    // Each value is an entry of 12 bytes in a tree node: a file cannot hold more.
    if (values > StreamSize / 12) throw DbxException("Error allocating memory !");
    try {
        Values.assign(values, 0);
    } catch (const std::bad_alloc&) {
        // Callers thus see the same exception type for a failed allocation as for a damaged file.
        throw DbxException("Error allocating memory !");
    }
    // The root must name 0 as its parent and account for all the values.
    readValues(stream, 0, root, 0, values, 0);
}

uint32_t DbxTree::GetValue(size_t index) const {
    if (index >= Values.size()) throw DbxException("Wrong index !");
    return Values[index];
}

// Walks the tree in order and fills exactly the slots first to first + count - 1 of Values. With
// first 0, a leading child of 2 values, and one entry with a value and a child of 3 values, the
// leading child fills slots 0 and 1, the entry's value goes to slot 2, its child fills 3 to 5, and
// n ends at 6.
void DbxTree::readValues(std::istream& stream, uint32_t parent, uint32_t node, uint64_t first, uint64_t count, int depth) {
    if (first + count > Values.size()) throw DbxException("To many values to read !");
    // Checked before the node is read, as each level of recursion keeps a whole node buffer on the
    // stack.
    if (depth > kMaxDbxTreeDepth) throw DbxException("Tree too deep !");
    uint8_t bytes[kNodeSize];
    if (!ReadAt(stream, StreamSize, node, kNodeSize, bytes)) throw DbxException("Error reading node from input stream !");
    CheckMarker(bytes, node);
    if (LoadLe32(bytes + 0x0C) != parent) throw DbxException("Wrong parent !");
    const size_t entries = bytes[0x11];
    if (entries > kNodeEntries) throw DbxException("Wrong value for entries !");
    // A parent could name the same child in several entries, and the marker and parent checks
    // would accept it each time; the set stops such repeated reads.
    if (!Visited.insert(node).second) throw DbxException("Tree node read twice !");

    uint64_t n = 0;
    if (uint32_t child = LoadLe32(bytes + 0x08); child != 0) {
        uint32_t childCount = LoadLe32(bytes + 0x14);
        readValues(stream, node, child, first, childCount, depth + 1);
        // Can rely on childCount because the call throws unless the child held exactly that many
        // values.
        n += childCount;
    }
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* entry = bytes + 0x18 + 12 * i;
        // An entry with value 0 takes no slot, but its child is still followed.
        if (uint32_t value = LoadLe32(entry); value != 0) {
            // Guards the write below. A node with more values than its count can still reach its
            // neighbours' slots, but the test after the loop then throws and the tree is never
            // constructed.
            if (first + n >= Values.size()) throw DbxException("To many values !");
            Values[first + n] = value;
            ++n;
        }
        if (uint32_t child = LoadLe32(entry + 4); child != 0) {
            uint32_t childCount = LoadLe32(entry + 8);
            readValues(stream, node, child, first + n, childCount, depth + 1);
            n += childCount;
        }
    }
    if (n != count) throw DbxException("Wrong number of values found!");
}

DbxIndexedInfo::DbxIndexedInfo(std::istream& stream, uint32_t pointer) { readIndexedInfo(stream, pointer); }

// The object is a 12-byte header and a body; the body starts with one 4-byte word per entry, and
// the data of the indirect values follows.
void DbxIndexedInfo::readIndexedInfo(std::istream& stream, uint32_t pointer) {
    const uint64_t size = StreamSizeOf(stream);
    uint8_t header[kInfoHeader];
    if (!ReadAt(stream, size, pointer, kInfoHeader, header)) throw DbxException("Error reading from input stream !");
    CheckMarker(header, pointer);
    const uint32_t bodyLength = LoadLe32(header + 4);
    const size_t entries = header[0x0A];
    Counter = header[0x0B];
    if (bodyLength > size) throw DbxException("Error reading from input stream !");
    Body.resize(bodyLength);
    if (!ReadAt(stream, size, static_cast<uint64_t>(pointer) + kInfoHeader, bodyLength, Body.data())) {
        throw DbxException("Error reading from input stream !");
    }
    // Must come before dataLength is computed, which would otherwise wrap around.
    if (entries * 4 > Body.size()) throw DbxException("Index entries beyond the object !");
    const size_t dataStart = entries * 4;
    const size_t dataLength = Body.size() - dataStart;

    // Indirect values run to the start of the next indirect value in entry order.
    size_t lastIndirect = kMaxIndex;
    size_t lastOffset = 0;
    for (size_t i = 0; i < entries; ++i) {
        const uint32_t entry = LoadLe32(Body.data() + 4 * i);
        // The low 7 bits are the index, bit 7 marks a direct value and the upper 24 bits hold the
        // value or an offset into the data. The word 0x00012C81 is thus index 1, direct, value
        // 0x12C = 300.
        const size_t index = entry & 0x7F;
        if (index >= kMaxIndex) throw DbxException("Index to big !");
        const uint32_t value = entry >> 8;
        Mask |= 1u << index;
        if (entry & 0x80) {
            IsDirect[index] = true;
            // Stored low byte first, like the data in the file, so that GetValue can read both
            // kinds alike. The 300 of index 1 becomes the bytes 2C 01 00 at positions 3 to 5.
            Direct[3 * index] = static_cast<uint8_t>(value);
            Direct[3 * index + 1] = static_cast<uint8_t>(value >> 8);
            Direct[3 * index + 2] = static_cast<uint8_t>(value >> 16);
            Start[index] = 3 * index;
            Length[index] = 3;
            continue;
        }
        // Offsets must not decrease, or the length computed below would wrap around. An offset
        // equal to dataLength is allowed and means an empty value.
        if (value > dataLength || value < lastOffset) throw DbxException("Value offset out of range !");
        // The length of a value is known only once the next indirect one is met; kMaxIndex means
        // there is none before this. With offsets 0 and 10 in 25 bytes of data, the lengths are 10
        // and 15.
        if (lastIndirect != kMaxIndex) Length[lastIndirect] = value - lastOffset;
        IsDirect[index] = false;
        Start[index] = dataStart + value;
        lastIndirect = index;
        lastOffset = value;
    }
    // The last indirect value has no successor and runs to the end of the data.
    if (lastIndirect != kMaxIndex) Length[lastIndirect] = dataLength - lastOffset;
}

std::string DbxIndexedInfo::GetIndexText(size_t) const { return std::string(); }
int DbxIndexedInfo::GetIndexDataType(size_t) const { return kDbxUnknown; }

// Returns null and length 0 for an index the object lacks. Otherwise the pointer leads into this
// object's own arrays, so it must not outlive the object.
const uint8_t* DbxIndexedInfo::GetValue(size_t index, size_t& length) const {
    if (index >= kMaxIndex) throw DbxException("Index to big !");
    length = 0;
    if (!HasIndex(index)) return nullptr;
    length = Length[index];
    return IsDirect[index] ? Direct.data() + Start[index] : Body.data() + Start[index];
}

uint32_t DbxIndexedInfo::GetValue(size_t index) const {
    size_t length = 0;
    const uint8_t* p = GetValue(index, length);
    // Takes at most the first 4 bytes of a longer value.
    return static_cast<uint32_t>(LoadLittleEndian(p, std::min<size_t>(length, 4)));
}

uint64_t DbxIndexedInfo::GetValue64(size_t index) const {
    size_t length = 0;
    const uint8_t* p = GetValue(index, length);
    return LoadLittleEndian(p, length);
}

std::string DbxIndexedInfo::GetString(size_t index) const {
    size_t length = 0;
    const uint8_t* p = GetValue(index, length);
    if (p == nullptr) return std::string();
    // The text ends at the first NUL or, when there is none, at the end of the value.
    const uint8_t* end = std::find(p, p + length, 0);
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
}

std::string DbxMessageInfo::GetIndexText(size_t index) const { return LookUp(kMessageIndexes, index).Text; }
int DbxMessageInfo::GetIndexDataType(size_t index) const { return LookUp(kMessageIndexes, index).Type; }
std::string DbxFolderInfo::GetIndexText(size_t index) const { return LookUp(kFolderIndexes, index).Text; }
int DbxFolderInfo::GetIndexDataType(size_t index) const { return LookUp(kFolderIndexes, index).Type; }

DbxMessage::DbxMessage(std::istream& stream, uint32_t address) { readMessageText(stream, address); }

// Follows the chain twice: first to check the blocks and add up their sizes, then to copy them
// into a string allocated once.
void DbxMessage::readMessageText(std::istream& stream, uint32_t address) {
    const uint64_t size = StreamSizeOf(stream);
    struct Block {
        uint32_t Offset;
        uint32_t Count;
    };
    std::vector<Block> chain;
    std::unordered_set<uint32_t> visited;
    uint64_t total = 0;
    for (uint32_t p = address; p != 0;) {
        // A block that points back into the chain would otherwise keep this loop running forever.
        if (!visited.insert(p).second) throw DbxException("Message block chain loops !");
        uint8_t header[kBlockHeader];
        if (!ReadAt(stream, size, p, kBlockHeader, header)) throw DbxException("Error reading from input stream !");
        CheckMarker(header, p);
        const uint32_t count = LoadLe32(header + 8);
        // Cannot go below zero, because the header at p was just read in full.
        if (count > size - p - kBlockHeader) throw DbxException("Error reading from input stream !");
        chain.push_back({p, count});
        total += count;
        p = LoadLe32(header + 0x0C);
    }
    // Also the outcome for address 0, where the loop does not run.
    if (total == 0) throw DbxException("No text found !");
    // Each block fits the file, but blocks at different offsets may overlap and add up to more
    // than its size.
    if (total > size) throw DbxException("Error allocating memory !");
    std::string text(total, '\0');
    size_t at = 0;
    for (const Block& block : chain) {
        if (!ReadAt(stream, size, static_cast<uint64_t>(block.Offset) + kBlockHeader, block.Count,
                    reinterpret_cast<uint8_t*>(text.data() + at))) {
            throw DbxException("Error reading from input stream !");
        }
        at += block.Count;
    }
    Text = std::move(text);
}

// Drops every CR, including one that is not followed by LF.
void DbxMessage::Convert() { Text.erase(std::remove(Text.begin(), Text.end(), '\r'), Text.end()); }

// The first empty line ends the header and is counted on neither side; later empty lines belong to
// the body. "A: 1", "B: 2", an empty line, "Hi", an empty line and "Bye" give 2 header and 3 body
// lines. A line end at the very end of the text adds no further line.
void DbxMessage::Analyze(size_t& headerLines, size_t& bodyLines) const {
    headerLines = bodyLines = 0;
    bool inHeader = true;
    size_t start = 0;
    while (start < Text.size()) {
        size_t end = Text.find('\n', start);
        if (end == std::string::npos) end = Text.size();
        size_t length = end - start;
        // Lines count the same before and after Convert.
        if (length > 0 && Text[start + length - 1] == '\r') --length;
        if (inHeader && length == 0) {
            inHeader = false;
        } else if (inHeader) {
            ++headerLines;
        } else {
            ++bodyLines;
        }
        start = end + 1;
    }
}

DbxFolderList::DbxFolderList(std::istream& stream, uint32_t pointer) {
    if (!ReadAt(stream, StreamSizeOf(stream), pointer, kSize, Bytes.data())) {
        throw DbxException("Error reading from input stream !");
    }
    // The marker is part of the kSize bytes kept in Bytes.
    CheckMarker(Bytes.data(), pointer);
}

DbxConditions::DbxConditions(std::istream& stream, uint32_t pointer) {
    const uint64_t size = StreamSizeOf(stream);
    uint8_t header[8];
    if (!ReadAt(stream, size, pointer, sizeof header, header)) throw DbxException("Error reading from input stream !");
    CheckMarker(header, pointer);
    const uint32_t length = LoadLe32(header + 4);
    if (length > size) throw DbxException("Error reading from input stream !");
    Text.assign(length, '\0');
    // The text follows directly after the marker and the length, 8 bytes in.
    if (!ReadAt(stream, size, static_cast<uint64_t>(pointer) + 8, length, reinterpret_cast<uint8_t*>(Text.data()))) {
        throw DbxException("Error reading from input stream !");
    }
}

// This block has no marker to check; the caller supplies its length, and the getters use that
// length to tell which layout it has.
DbxFileInfo::DbxFileInfo(std::istream& stream, uint32_t pointer, uint32_t length) {
    const uint64_t size = StreamSizeOf(stream);
    if (length > size) throw DbxException("Error reading from input stream !");
    Bytes.resize(length);
    if (!ReadAt(stream, size, pointer, length, Bytes.data())) throw DbxException("Error reading from input stream !");
}

std::string DbxFileInfo::GetFolderName() const {
    constexpr size_t kNameOffset = 0x105;
    // Only a block of this length is read as holding a folder name; it also guarantees that
    // kNameOffset lies inside Bytes.
    if (Bytes.size() != 0x618) return std::string();
    auto begin = Bytes.begin() + kNameOffset;
    auto end = std::find(begin, Bytes.end(), 0);
    return std::string(begin, end);
}

std::string DbxFileInfo::GetFileInfoTime() const {
    if (Bytes.size() != 0x108) return std::string();
    return FileTime2String(LoadLittleEndian(Bytes.data(), 8));
}

std::string FileTime2String(uint64_t fileTime) {
    static std::once_flag zoneRead;
    // localtime_r, unlike localtime, is not required to read the time zone setting itself.
    std::call_once(zoneRead, [] { tzset(); });
    if (fileTime >= (uint64_t{1} << 63)) return "Error converting to local time !";
    // A FILETIME counts 100-nanosecond steps from 1601, so 10000000 make a second, and 11644473600
    // seconds lie between 1601 and 1970. The value 116444736000000000 gives 0, the start of 1970
    // in UTC; fractions of a second are dropped.
    const int64_t seconds = static_cast<int64_t>(fileTime / 10000000) - 11644473600LL;
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr) return "Error converting to system time !";
    std::string out;
    AppendPadded(out, local.tm_year + 1900, 4);
    out += '/';
    AppendPadded(out, local.tm_mon + 1, 2);
    out += '/';
    AppendPadded(out, local.tm_mday, 2);
    out += ' ';
    AppendPadded(out, local.tm_hour, 2);
    out += ':';
    AppendPadded(out, local.tm_min, 2);
    out += ':';
    AppendPadded(out, local.tm_sec, 2);
    return out;
}

}  // namespace rec::mail
