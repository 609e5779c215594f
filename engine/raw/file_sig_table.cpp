/*
 * Turns the readable signature table into TFileSig records, one line at a time. ParseFileSigTable
 * cuts and trims the lines, Signature splits one into fields and fills a record, and Pattern and
 * Number convert the single values. These three throw ETableError on a bad value;
 * ParseFileSigTable catches it and turns it into the numbered Error text and a false result. The
 * helpers pass string_views into the caller's text, which must stay alive during the parse, while
 * a finished record owns its data.
 */
#include "engine/raw/file_sig_table.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace rec {

namespace {

class ETableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string_view Trim(std::string_view S) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!S.empty() && blank(S.front())) S.remove_prefix(1);
    while (!S.empty() && blank(S.back())) S.remove_suffix(1);
    return S;
}

// Cuts at bars outside double quotes; the quote marks stay in the fields, for Pattern to
// interpret. The loop runs one step past the last character so that the final field is stored too,
// even when it is empty. An unclosed quote hides all bars after it, so fewer fields come back.
std::vector<std::string_view> SplitFields(std::string_view Line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    bool quoted = false;
    for (size_t i = 0; i <= Line.size(); ++i) {
        if (i < Line.size() && Line[i] == '"') quoted = !quoted;
        if (i == Line.size() || (Line[i] == '|' && !quoted)) {
            fields.push_back(Trim(Line.substr(start, i - start)));
            start = i + 1;
        }
    }
    return fields;
}

int32_t Number(std::string_view Text, std::string_view What) {
    const bool negative = !Text.empty() && Text.front() == '-';
    std::string_view digits = negative ? Text.substr(1) : Text;
    int base = 10;
    // A bare "0x" is too short for this branch, stays decimal and is refused at the x.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    int64_t value = 0;
    // from_chars stops at the first character that is no digit, so the whole text counts as a
    // number only if end was reached: "12a" stops after 12 and is refused.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        throw ETableError(std::string(What) + " is not a number: \"" + std::string(Text) + "\"");
    // The sign is applied in 64 bits before the range check, so -2147483648 passes while
    // 2147483648 does not.
    if (negative) value = -value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw ETableError(std::string(What) + " does not fit 32 bits: " + std::string(Text));
    return static_cast<int32_t>(value);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Joins quoted runs and hex pairs into one byte string: 0x10:"a b"0d"|" becomes 61 20 62 0D 7C at
// offset 16.
TFileSigPattern Pattern(std::string_view Item) {
    const size_t colon = Item.find(':');
    if (colon == std::string_view::npos) throw ETableError("pattern without offset: " + std::string(Item));
    TFileSigPattern p;
    p.Offset = Number(Item.substr(0, colon), "pattern offset");
    if (p.Offset < 0) throw ETableError("negative pattern offset: " + std::string(Item));
    std::string_view bytes = Item.substr(colon + 1);
    while (!bytes.empty()) {
        if (bytes.front() == '"') {
            const size_t close = bytes.find('"', 1);
            if (close == std::string_view::npos) throw ETableError("unterminated text in pattern: " + std::string(Item));
            p.Data.insert(p.Data.end(), bytes.begin() + 1, bytes.begin() + static_cast<ptrdiff_t>(close));
            bytes.remove_prefix(close + 1);
            continue;
        }
        const int hi = HexDigit(bytes.front());
        // A lone last digit gets -1 here, so ABC yields AB and then fails at C.
        const int lo = bytes.size() > 1 ? HexDigit(bytes[1]) : -1;
        if (hi < 0 || lo < 0) throw ETableError("bad hex byte in pattern: " + std::string(Item));
        p.Data.push_back(static_cast<uint8_t>(hi * 16 + lo));
        bytes.remove_prefix(2);
    }
    if (p.Data.empty()) throw ETableError("empty pattern: " + std::string(Item));
    // A stored record keeps the pattern length in a single byte.
    if (p.Data.size() > 255) throw ETableError("pattern longer than 255 bytes: " + std::string(Item));
    return p;
}

// Pattern items separated by blanks outside quotes.
std::vector<std::string_view> PatternItems(std::string_view Text) {
    std::vector<std::string_view> items;
    size_t i = 0;
    while (i < Text.size()) {
        while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t')) ++i;
        const size_t start = i;
        bool quoted = false;
        // A blank inside quotes does not end the item.
        while (i < Text.size() && (quoted || (Text[i] != ' ' && Text[i] != '\t'))) {
            if (Text[i] == '"') quoted = !quoted;
            ++i;
        }
        if (i > start) items.push_back(Text.substr(start, i - start));
    }
    return items;
}

TFileSig Signature(std::string_view Line) {
    const std::vector<std::string_view> f = SplitFields(Line);
    if (f.size() != 11) throw ETableError("expected 11 fields, found " + std::to_string(f.size()));
    TFileSig sig;
    sig.Extension = f[0];
    if (sig.Extension.empty() || sig.Extension.size() > 8) throw ETableError("extension must have 1 to 8 characters");
    for (const char c : sig.Extension)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            throw ETableError("extension must be upper-case letters and digits: " + sig.Extension);
    sig.Info1 = f[1];
    sig.Info2 = f[2];
    sig.Info3 = f[3];
    sig.Info4 = f[4];
    const std::vector<std::string_view> items = PatternItems(f[5]);
    if (items.empty() || items.size() > 3) throw ETableError("expected 1 to 3 patterns");
    // Slots without an item keep their default pattern; the count check above keeps the index
    // inside this array.
    TFileSigPattern* slots[] = {&sig.Pattern1, &sig.Pattern2, &sig.Pattern3};
    for (size_t i = 0; i < items.size(); ++i) *slots[i] = Pattern(items[i]);
    sig.DefaultSize = Number(f[6], "default size");
    sig.SizeFieldWidth = Number(f[7], "size field width");
    if (sig.SizeFieldWidth != 0 && sig.SizeFieldWidth != 1 && sig.SizeFieldWidth != 2 && sig.SizeFieldWidth != 4)
        throw ETableError("size field width must be 0, 1, 2 or 4");
    sig.SizeFieldOffset = Number(f[8], "size field offset");
    sig.SizeMultiplier = Number(f[9], "size multiplier");
    sig.SizeAddend = Number(f[10], "size addend");
    return sig;
}

}  // namespace

bool ParseFileSigTable(std::string_view Text, std::vector<TFileSig>& Signatures, std::string& Error) {
    size_t lineNo = 0;
    while (!Text.empty()) {
        const size_t nl = Text.find('\n');
        // Without a further newline nl is npos and substr takes the whole rest. Trimming also
        // removes the CR of a CRLF ending and any indentation before "#".
        const std::string_view line = Trim(Text.substr(0, nl));
        Text = nl == std::string_view::npos ? std::string_view() : Text.substr(nl + 1);
        // Counted before the skip below, so that Error names the line as an editor shows it.
        ++lineNo;
        if (line.empty() || line.front() == '#') continue;
        try {
            // Signature throws before push_back runs, so a faulty line adds nothing.
            Signatures.push_back(Signature(line));
        } catch (const ETableError& e) {
            Error = "line " + std::to_string(lineNo) + ": " + e.what();
            return false;
        }
    }
    return true;
}

}  // namespace rec
