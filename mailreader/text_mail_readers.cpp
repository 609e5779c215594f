#include "mailreader/text_mail_readers.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "mailreader/charset_conversion.h"

namespace rec::mail {

namespace {

// Longest line part read at once: a longer line arrives in parts, each taken as a line.
constexpr size_t kMaxLine = 2047;
// Widths of the list columns, without the terminating zero.
constexpr size_t kWideColumn = 2047;   // subject, full "From:" and "To:" values
constexpr size_t kNarrowColumn = 199;  // date, recipient, sender name and address

// Reads a mail file line by line; "\r\n" arrives as "\n".
class MailLineReader {
public:
    explicit MailLineReader(const std::string& path) : File(std::fopen(path.c_str(), "rb")) {}
    ~MailLineReader() {
        if (File != nullptr) std::fclose(File);
    }
    MailLineReader(const MailLineReader&) = delete;
    MailLineReader& operator=(const MailLineReader&) = delete;

    bool IsOpen() const { return File != nullptr; }
    // File offset of the next line.
    uint64_t Position() const { return BufferStart + Pos; }

    bool Seek(uint64_t offset) {
        if (File == nullptr || fseeko(File, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
        BufferStart = offset;
        Pos = Length = 0;
        Eof = false;
        return true;
    }

    // The next line with its "\n" when it has one; false at the end.
    bool ReadLine(std::string& line) {
        line.clear();
        while (line.size() < kMaxLine) {
            if (Pos == Length && !Fill()) break;
            char c = Buffer[Pos];
            if (c == '\r') {
                if (Pos + 1 == Length) Fill();
                if (Pos + 1 < Length && Buffer[Pos + 1] == '\n') {
                    Pos += 2;
                    line.push_back('\n');
                    return true;
                }
            }
            ++Pos;
            line.push_back(c);
            if (c == '\n') return true;
        }
        return !line.empty();
    }

private:
    // Keeps the unread bytes and appends more; false when nothing is left.
    bool Fill() {
        if (Eof || File == nullptr) return Pos < Length;
        size_t keep = Length - Pos;
        std::memmove(Buffer, Buffer + Pos, keep);
        BufferStart += Pos;
        Pos = 0;
        size_t n = std::fread(Buffer + keep, 1, sizeof Buffer - keep, File);
        Length = keep + n;
        if (n == 0) Eof = true;
        return Pos < Length;
    }

    std::FILE* File;
    char Buffer[65536];
    uint64_t BufferStart = 0;
    size_t Pos = 0;
    size_t Length = 0;
    bool Eof = false;
};

bool IsScanSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A small reader of C scanf-style patterns over one line.
class LineScanner {
public:
    explicit LineScanner(std::string_view text) : Text(text) {}

    void SkipSpace() {
        while (Pos < Text.size() && IsScanSpace(Text[Pos])) ++Pos;
    }
    bool Literal(std::string_view literal) {
        if (Text.substr(Pos, literal.size()) != literal) return false;
        Pos += literal.size();
        return true;
    }
    // "%s": a word of non-space characters after white space.
    bool Word() {
        SkipSpace();
        size_t start = Pos;
        while (Pos < Text.size() && !IsScanSpace(Text[Pos])) ++Pos;
        return Pos > start;
    }
    // "%d": a decimal number after white space.
    bool Number() {
        SkipSpace();
        if (Pos < Text.size() && (Text[Pos] == '+' || Text[Pos] == '-')) ++Pos;
        size_t start = Pos;
        while (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9') ++Pos;
        return Pos > start;
    }
    // "%[^stop]": at least one character other than those of stop.
    bool Until(std::string_view stop, std::string_view& out) {
        size_t start = Pos;
        while (Pos < Text.size() && stop.find(Text[Pos]) == std::string_view::npos) ++Pos;
        out = Text.substr(start, Pos - start);
        return Pos > start;
    }

private:
    std::string_view Text;
    size_t Pos = 0;
};

void Assign(std::string& target, std::string_view value, size_t width) {
    target.assign(value.substr(0, width));
}

// "Name: %[^\n]": the rest of a line that begins with the field name.
bool MatchField(std::string_view line, std::string_view name, std::string& target, size_t width) {
    LineScanner scan(line);
    if (!scan.Literal(name)) return false;
    scan.SkipSpace();
    std::string_view value;
    if (!scan.Until("\n", value)) return false;
    Assign(target, value, width);
    return true;
}

// "%[^<]<%[^>]": a name before "<" and an address between "<" and ">".
bool SplitAddress(std::string_view value, std::string& name, std::string& address) {
    LineScanner scan(value);
    std::string_view namePart;
    std::string_view addressPart;
    if (!scan.Until("<", namePart) || !scan.Literal("<") || !scan.Until(">", addressPart)) return false;
    Assign(name, namePart, kNarrowColumn);
    Assign(address, addressPart, kNarrowColumn);
    return true;
}

// The date of a "From " separator line, when it carries a time.
bool MatchFromLineDate(std::string_view line, std::string& date) {
    LineScanner time(line);
    if (!(time.Literal("From") && time.Word() && time.Word() && time.Word() && time.Number() && time.Number() &&
          time.Literal(":") && time.Number() && time.Literal(":") && time.Number())) {
        return false;
    }
    LineScanner rest(line);
    rest.Literal("From");
    rest.Word();
    rest.SkipSpace();
    std::string_view value;
    if (!rest.Until("\n", value)) return false;
    Assign(date, value, kNarrowColumn);
    return true;
}

bool IsMboxSeparator(std::string_view line) { return line.substr(0, 5) == "From "; }

// A line holding a full stop followed only by white space.
bool IsBeckySeparator(std::string_view line) {
    if (line.empty() || line[0] != '.') return false;
    for (size_t i = 1; i < line.size(); ++i) {
        if (!IsScanSpace(line[i])) return false;
    }
    return true;
}

void AppendMessageLine(std::string& text, std::string line) {
    text += RemoveChars(line, "\r\n");
    text += "\r\n";
}

// The list columns of the Becky and EML scans.
struct DecodedColumns {
    std::string Subject;
    std::string Date;
    std::string ToFull;
    std::string RecipientName;
    std::string RecipientAddress;
    std::string FromFull;
    std::string SenderName;
    std::string SenderAddress;

    void Scan(std::string_view line) {
        MatchField(line, "Subject:", Subject, kWideColumn);
        MatchField(line, "Date:", Date, kNarrowColumn);
        if (MatchField(line, "To:", ToFull, kWideColumn)) SplitAddress(ToFull, RecipientName, RecipientAddress);
        if (MatchField(line, "From:", FromFull, kWideColumn)) SplitAddress(FromFull, SenderName, SenderAddress);
    }

    TMailListRow Row(TroVanix& reader) const {
        TMailListRow row;
        row.Caption = Subject;
        reader.DecodeHeaderField("Subject", row.Caption);
        std::string name = SenderName;
        std::string address = SenderAddress;
        std::string recipient = RecipientAddress;
        reader.DecodeHeaderField("Sender", name);
        reader.DecodeHeaderField("From", address);
        reader.DecodeHeaderField("To", recipient);
        row.SubItems = {name, address, recipient, Date};
        return row;
    }
};

bool IndexIsCurrent(const TextRowIndex& index, const std::string& path, int row) {
    return row >= 0 && static_cast<size_t>(row) < index.Offsets.size() && index.Stamp && index.Stamp == StampOfMailbox(path);
}

}  // namespace

void NetscapeVanix::ListMessages(TMailTreeNode*, TMailListView* list) {
    MailLineReader reader(MailboxPath);
    if (!reader.IsOpen()) return;
    TextRowIndex index;
    index.Stamp = StampOfMailbox(MailboxPath);
    std::string subject, date, recipient, fromFull, name, address;
    bool started = false;
    bool inHeader = false;
    auto addRow = [&] {
        TMailListRow row;
        row.Caption = subject;
        row.SubItems = {name, address, recipient, date};
        list->AddRow(std::move(row));
    };
    std::string line;
    while (true) {
        uint64_t lineStart = reader.Position();
        if (!reader.ReadLine(line)) break;
        if (IsMboxSeparator(line)) {
            if (started) addRow();
            started = true;
            index.Offsets.push_back(lineStart);
            MatchFromLineDate(line, date);
            inHeader = true;
            continue;
        }
        if (line.size() <= 2) {
            inHeader = false;
            continue;
        }
        if (!inHeader) continue;
        MatchField(line, "To:", recipient, kNarrowColumn);
        MatchField(line, "Subject:", subject, kWideColumn);
        MatchField(line, "Date:", date, kNarrowColumn);
        if (MatchField(line, "From:", fromFull, kWideColumn) && !SplitAddress(fromFull, name, address)) {
            Assign(name, fromFull, kNarrowColumn);
            Assign(address, fromFull, kNarrowColumn);
        }
    }
    if (started) addRow();
    Rows = std::move(index);
}

void NetscapeVanix::ShowMessage(Mail& mail, TMailTreeNode*, int row) {
    ExtraText.clear();
    MailLineReader reader(MailboxPath);
    if (!reader.IsOpen() || row < 0) return;
    int number = -1;
    if (IndexIsCurrent(Rows, MailboxPath, row) && reader.Seek(Rows.Offsets[static_cast<size_t>(row)])) number = row - 1;
    std::string text;
    std::string line;
    bool inMessage = false;
    while (reader.ReadLine(line)) {
        if (IsMboxSeparator(line)) {
            if (inMessage) break;
            inMessage = ++number == row;
        }
        if (inMessage) AppendMessageLine(text, line);
    }
    if (inMessage) BuildMail(mail, text);
}

void BeckyVanix::ListMessages(TMailTreeNode*, TMailListView* list) {
    MailLineReader reader(MailboxPath);
    if (!reader.IsOpen()) return;
    TextRowIndex index;
    index.Stamp = StampOfMailbox(MailboxPath);
    uint64_t messageStart = 0;
    DecodedColumns columns;
    std::string line;
    while (reader.ReadLine(line)) {
        if (IsBeckySeparator(line)) {
            list->AddRow(columns.Row(*this));
            index.Offsets.push_back(messageStart);
            messageStart = reader.Position();
            continue;
        }
        columns.Scan(line);
    }
    Rows = std::move(index);
}

void BeckyVanix::ShowMessage(Mail& mail, TMailTreeNode*, int row) {
    ExtraText.clear();
    MailLineReader reader(MailboxPath);
    if (!reader.IsOpen() || row < 0) return;
    int number = 0;
    if (IndexIsCurrent(Rows, MailboxPath, row) && reader.Seek(Rows.Offsets[static_cast<size_t>(row)])) number = row;
    std::string text;
    std::string line;
    while (reader.ReadLine(line)) {
        if (IsBeckySeparator(line)) {
            if (number == row) {
                BuildMail(mail, text);
                return;
            }
            ++number;
            continue;
        }
        if (number == row) AppendMessageLine(text, line);
    }
}

void LiveMailVanix::ListMessages(TMailTreeNode*, TMailListView* list) {
    MailLineReader reader(MailboxPath);
    if (!reader.IsOpen()) return;
    DecodedColumns columns;
    std::string line;
    while (reader.ReadLine(line)) columns.Scan(line);
    list->AddRow(columns.Row(*this));
}

void LiveMailVanix::ShowMessage(Mail& mail, TMailTreeNode*, int) {
    ExtraText.clear();
    MailLineReader reader(MailboxPath);
    if (!reader.IsOpen()) return;
    std::string text;
    std::string line;
    while (reader.ReadLine(line)) AppendMessageLine(text, line);
    BuildMail(mail, text);
}

}  // namespace rec::mail
