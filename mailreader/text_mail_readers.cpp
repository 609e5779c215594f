#include "mailreader/text_mail_readers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "mailreader/charset_conversion.h"
#include "mailreader/mime_code.h"

namespace rec::mail {

namespace {

// Longest line part read at once: a longer line arrives in parts.
constexpr size_t kMaxLine = 2047;
// Width of the date, recipient, sender name and sender address columns (the
// subject's is kMaxHeaderValue).
constexpr size_t kNarrowColumn = 199;
// Most bytes of one header field kept for its column, before decoding.
constexpr size_t kRawFieldBytes = 4 * kMaxHeaderValue;

// Reads a mail file line by line; "\r\n" arrives as "\n". A line longer than
// kMaxLine arrives in parts; StartsLine tells whether a part begins a line.
class MailLineReader {
public:
    explicit MailLineReader(const std::string& path) : File(std::fopen(path.c_str(), "rb")) {}
    ~MailLineReader() {
        if (File != nullptr) std::fclose(File);
    }
    MailLineReader(const MailLineReader&) = delete;
    MailLineReader& operator=(const MailLineReader&) = delete;

    bool IsOpen() const { return File != nullptr; }
    // File offset of the next line part.
    uint64_t Position() const { return BufferStart + Pos; }
    // Whether the part last read begins a line.
    bool StartsLine() const { return Starts; }
    // Whether the part last read ended its line with "\r\n".
    bool EndedWithCrLf() const { return CrLf; }

    // Seeks to the start of a line.
    bool Seek(uint64_t offset) {
        if (File == nullptr || fseeko(File, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
        BufferStart = offset;
        Pos = Length = 0;
        Eof = false;
        NextStarts = true;
        ReadSize = kFirstRead;
        return true;
    }

    // The next line part, with its "\n" when it ends the line; false at the end.
    bool ReadLine(std::string& line) {
        line.clear();
        Starts = NextStarts;
        NextStarts = false;
        CrLf = false;
        while (line.size() < kMaxLine) {
            if (Pos == Length && !Fill()) break;
            char c = Buffer[Pos];
            if (c == '\r') {
                if (Pos + 1 == Length) Fill();
                if (Pos + 1 < Length && Buffer[Pos + 1] == '\n') {
                    Pos += 2;
                    line.push_back('\n');
                    NextStarts = true;
                    CrLf = true;
                    return true;
                }
            }
            ++Pos;
            line.push_back(c);
            if (c == '\n') {
                NextStarts = true;
                return true;
            }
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
        // Reads grow from a small first one: showing one short message of a
        // large file reads little.
        size_t n = std::fread(Buffer + keep, 1, std::min(sizeof Buffer - keep, ReadSize), File);
        ReadSize = std::min(sizeof Buffer, 2 * ReadSize);
        Length = keep + n;
        if (n == 0) Eof = true;
        return Pos < Length;
    }

    static constexpr size_t kFirstRead = 4096;

    std::FILE* File;
    char Buffer[65536];
    size_t ReadSize = kFirstRead;
    uint64_t BufferStart = 0;
    size_t Pos = 0;
    size_t Length = 0;
    bool Eof = false;
    bool Starts = true;
    bool NextStarts = true;
    bool CrLf = false;
};

// A small reader of C scanf-style patterns over one line.
class LineScanner {
public:
    explicit LineScanner(std::string_view text) : Text(text) {}

    void SkipSpace() {
        while (Pos < Text.size() && IsBlank(Text[Pos])) ++Pos;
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
        while (Pos < Text.size() && !IsBlank(Text[Pos])) ++Pos;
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

// A name before "<" and an address between "<" and ">" ("%[^<]<%[^>]"),
// where a "<" inside a quoted display name belongs to the name.
bool SplitAddress(std::string_view value, std::string& name, std::string& address) {
    size_t open = std::string_view::npos;
    bool quoted = false;
    for (size_t i = 0; i < value.size() && open == std::string_view::npos; ++i) {
        if (quoted && value[i] == '\\') ++i;
        else if (value[i] == '"') quoted = !quoted;
        else if (!quoted && value[i] == '<') open = i;
    }
    if (open == std::string_view::npos || open == 0) return false;
    const size_t close = value.find('>', open + 1);
    const size_t end = close == std::string_view::npos ? value.size() : close;
    if (end == open + 1) return false;
    name.assign(value.substr(0, open));
    address.assign(value.substr(open + 1, end - open - 1));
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
    date.assign(value.substr(0, kRawFieldBytes));
    return true;
}

bool IsMboxSeparator(std::string_view line) { return line.substr(0, 5) == "From "; }

// A line holding a full stop followed only by white space.
bool IsBeckySeparator(std::string_view line) {
    if (line.empty() || line[0] != '.') return false;
    return std::all_of(line.begin() + 1, line.end(), IsBlank);
}

// The text of one message: line ends become "\r\n", a long line stays
// whole; it remembers whether the file ended any of its lines so.
struct MessageText {
    std::string Text;
    bool CrLfInFile = false;

    void Append(const MailLineReader& reader, std::string line) {
        const bool endsLine = !line.empty() && line.back() == '\n';
        Text += RemoveChars(line, "\r\n");
        if (endsLine) Text += "\r\n";
        CrLfInFile = CrLfInFile || reader.EndedWithCrLf();
    }
    // A last line without its line end gets one; the mail is built.
    void Build(TroVanix& reader, Mail& mail) {
        if (!Text.empty() && !Text.ends_with("\r\n")) Text += "\r\n";
        reader.BuildMail(mail, Text, !CrLfInFile);
    }
};

// The list columns of one message, taken from its own header (up to the
// first line of at most two characters): the first "Subject:", "Date:",
// "To:" and "From:" field each, folded lines joined.
class HeaderColumns {
public:
    enum class Recipient { FullValue, Address };

    explicit HeaderColumns(Recipient recipient) : RecipientColumn(recipient) {}

    // A new message starts.
    void Reset(std::string fromLineDate = std::string()) {
        for (std::string& value : Values) value.clear();
        Seen.fill(false);
        Current = -1;
        Header = true;
        FromLineDate = std::move(fromLineDate);
    }

    // One line part of the message.
    void Scan(std::string_view part, bool startsLine) {
        if (!Header) return;
        if (startsLine) {
            if (part.size() <= 2) {
                Header = false;
                return;
            }
            if (part[0] == ' ' || part[0] == '\t') {
                Append(part);
                return;
            }
            Current = -1;
            for (size_t i = 0; i < kNames.size(); ++i) {
                if (part.size() < kNames[i].size() || !EqualsNoCase(part.substr(0, kNames[i].size()), kNames[i])) continue;
                if (Seen[i]) break;  // a later field of the same name is not used
                Seen[i] = true;
                Current = static_cast<int>(i);
                std::string_view value = part.substr(kNames[i].size());
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
                Append(value);
                break;
            }
            return;
        }
        Append(part);  // the rest of a long line
    }

    bool InHeader() const { return Header; }

    TMailListRow Row(TroVanix& reader) const {
        TMailListRow row;
        row.Caption = Values[kSubject];
        reader.DecodeHeaderField("Subject", row.Caption);
        std::string name;
        std::string address;
        if (!SplitAddress(Values[kFrom], name, address)) name = address = Values[kFrom];
        std::string recipient = Values[kTo];
        std::string recipientName;
        if (RecipientColumn == Recipient::Address) SplitAddress(Values[kTo], recipientName, recipient);
        reader.DecodeHeaderField("Sender", name);
        reader.DecodeHeaderField("From", address);
        reader.DecodeHeaderField("To", recipient);
        const std::string& date = Seen[kDate] ? Values[kDate] : FromLineDate;
        row.SubItems = {CutUtf8(name, kNarrowColumn), CutUtf8(address, kNarrowColumn), CutUtf8(recipient, kNarrowColumn),
                        CutUtf8(ValidUtf8(date), kNarrowColumn)};
        return row;
    }

private:
    static constexpr size_t kSubject = 0, kDate = 1, kTo = 2, kFrom = 3;
    static constexpr std::array<std::string_view, 4> kNames = {"Subject:", "Date:", "To:", "From:"};

    void Append(std::string_view part) {
        if (Current < 0) return;
        while (!part.empty() && (part.back() == '\n' || part.back() == '\r')) part.remove_suffix(1);
        std::string& value = Values[static_cast<size_t>(Current)];
        value.append(part.substr(0, kRawFieldBytes - std::min(kRawFieldBytes, value.size())));
    }

    Recipient RecipientColumn;
    std::array<std::string, 4> Values;
    std::array<bool, 4> Seen{};
    int Current = -1;
    bool Header = true;
    std::string FromLineDate;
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
    TListedRows rows(list);
    HeaderColumns columns(HeaderColumns::Recipient::FullValue);
    bool started = false;
    std::string line;
    while (true) {
        uint64_t lineStart = reader.Position();
        if (!reader.ReadLine(line)) break;
        if (reader.StartsLine() && IsMboxSeparator(line)) {
            if (started && !rows.Add(columns.Row(*this))) break;
            started = true;
            index.Offsets.push_back(lineStart);
            std::string date;
            MatchFromLineDate(line, date);
            columns.Reset(std::move(date));
            continue;
        }
        if (started) columns.Scan(line, reader.StartsLine());
    }
    if (started) rows.Add(columns.Row(*this));
    index.Offsets.resize(rows.Count());
    Rows = std::move(index);
}

void NetscapeVanix::ShowMessage(Mail& mail, TMailTreeNode*, int row) {
    ExtraText.clear();
    MailLineReader reader(MailboxPath);
    if (!reader.IsOpen() || row < 0) return;
    int number = -1;
    if (IndexIsCurrent(Rows, MailboxPath, row) && reader.Seek(Rows.Offsets[static_cast<size_t>(row)])) number = row - 1;
    MessageText text;
    std::string line;
    bool inMessage = false;
    while (reader.ReadLine(line)) {
        if (reader.StartsLine() && IsMboxSeparator(line)) {
            if (inMessage) break;
            inMessage = ++number == row;
        }
        if (inMessage) text.Append(reader, line);
    }
    if (!inMessage) return;
    text.Build(*this, mail);
}

void BeckyVanix::ListMessages(TMailTreeNode*, TMailListView* list) {
    MailLineReader reader(MailboxPath);
    if (!reader.IsOpen()) return;
    TextRowIndex index;
    index.Stamp = StampOfMailbox(MailboxPath);
    TListedRows rows(list);
    uint64_t messageStart = 0;
    HeaderColumns columns(HeaderColumns::Recipient::Address);
    columns.Reset();
    std::string line;
    while (reader.ReadLine(line)) {
        if (reader.StartsLine() && IsBeckySeparator(line)) {
            if (!rows.Add(columns.Row(*this))) break;
            index.Offsets.push_back(messageStart);
            messageStart = reader.Position();
            columns.Reset();
            continue;
        }
        columns.Scan(line, reader.StartsLine());
    }
    Rows = std::move(index);
}

void BeckyVanix::ShowMessage(Mail& mail, TMailTreeNode*, int row) {
    ExtraText.clear();
    MailLineReader reader(MailboxPath);
    if (!reader.IsOpen() || row < 0) return;
    int number = 0;
    if (IndexIsCurrent(Rows, MailboxPath, row) && reader.Seek(Rows.Offsets[static_cast<size_t>(row)])) number = row;
    MessageText text;
    std::string line;
    while (reader.ReadLine(line)) {
        if (reader.StartsLine() && IsBeckySeparator(line)) {
            if (number == row) {
                text.Build(*this, mail);
                return;
            }
            ++number;
            continue;
        }
        if (number == row) text.Append(reader, line);
    }
}

void LiveMailVanix::ListMessages(TMailTreeNode*, TMailListView* list) {
    MailLineReader reader(MailboxPath);
    if (!reader.IsOpen()) return;
    HeaderColumns columns(HeaderColumns::Recipient::Address);
    columns.Reset();
    std::string line;
    while (reader.ReadLine(line)) {
        columns.Scan(line, reader.StartsLine());
        if (!columns.InHeader()) break;
    }
    list->AddRow(columns.Row(*this));
}

void LiveMailVanix::ShowMessage(Mail& mail, TMailTreeNode*, int) {
    ExtraText.clear();
    MailLineReader reader(MailboxPath);
    if (!reader.IsOpen()) return;
    MessageText text;
    std::string line;
    while (reader.ReadLine(line)) text.Append(reader, line);
    text.Build(*this, mail);
}

}  // namespace rec::mail
