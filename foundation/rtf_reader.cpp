/*
 * Turns RTF bytes into paragraphs of formatted UTF-8 runs in one pass. TReader::Run sends braces
 * to Push and Pop, backslashes to ControlSymbolOrWord and other bytes to TextByte. Document text
 * gathers in FBytes, and FlushBytes decodes it before a group, format, paragraph or code page
 * changes, so that it gets the settings it was written under. Font and colour tables are filled
 * while reading, and \f and \cf look into them at once, so the tables have to come first in the
 * input.
 */
#include "foundation/rtf_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

#include "foundation/text_encoding.h"

namespace rec {

namespace {

enum class TDest { Text, Skip, FontTable, ColourTable };

// The settings that braces save and restore: Push copies the top state and Pop drops it. Fonts,
// colours and the code page live in TReader instead, because they must outlast the group that sets
// them.
struct TState {
    TRtfCharFormat Format;
    int FontIndex = -1;
    int ColourIndex = -1;
    int SkipAfterUnicode = 1;  // \uc
    TDest Dest = TDest::Text;
};

void AppendUtf8(std::string& Out, uint32_t C) {
    // A lone surrogate has no UTF-8 form and becomes U+FFFD.
    if (C >= 0xD800 && C < 0xE000) C = 0xFFFD;
    if (C < 0x80) {
        Out += char(C);
    } else if (C < 0x800) {
        Out += char(0xC0 | (C >> 6));
        Out += char(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        // Three bytes hold 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
        Out += char(0xE0 | (C >> 12));
        Out += char(0x80 | ((C >> 6) & 0x3F));
        Out += char(0x80 | (C & 0x3F));
    } else {
        Out += char(0xF0 | (C >> 18));
        Out += char(0x80 | ((C >> 12) & 0x3F));
        Out += char(0x80 | ((C >> 6) & 0x3F));
        Out += char(0x80 | (C & 0x3F));
    }
}

// Destinations whose text is not part of the document.
bool IsSkippedDestination(std::string_view W) {
    // Names match exactly and with their letter case. The array size must grow with the list; a
    // size larger than the list would add empty entries.
    static constexpr std::array<std::string_view, 24> kSkip = {
        "stylesheet", "info",     "pict",      "object",    "fldinst",  "header",   "footer",   "headerl",
        "headerr",    "footerl",  "footerr",   "footnote",  "listtable", "listoverridetable", "revtbl",
        "rsidtbl",    "themedata", "colorschememapping", "datastore", "latentstyles", "xmlnstbl",
        "generator",  "filetbl",  "nonshppict"};
    return std::find(kSkip.begin(), kSkip.end(), W) != kSkip.end();
}

class TReader {
public:
    // The first paragraph exists from the start, so Paragraphs.back() is valid even for empty
    // input. The bytes are viewed, not copied, and must outlive the reader.
    explicit TReader(std::string_view In) : FIn(In) { FDoc.Paragraphs.emplace_back(); }

    TRtfDocument Run() {
        while (FPos < FIn.size()) {
            const char c = FIn[FPos++];
            if (c == '{') {
                Push();
            } else if (c == '}') {
                Pop();
            } else if (c == '\\') {
                ControlSymbolOrWord();
            } else if (c == '\r' || c == '\n') {
                // Line ends in RTF source carry no meaning.
            } else {
                TextByte(uint8_t(c));
            }
        }
        // Text after the last control is still pending here; input without any markup reaches the
        // document only through this call.
        FlushBytes();
        return std::move(FDoc);
    }

private:
    // The stack starts with one state and Pop keeps the last one, so back() is valid. A Push may
    // move the states, so a reference must not be kept across it.
    TState& S() { return FStack.back(); }

    void Push() {
        FlushBytes();
        FSkipChars = 0;
        // "{\*\word": the word may name a destination this reader skips.
        FFirstInGroup = true;
        // The stack starts at one entry, so with a limit of 256 it takes 255 nested groups. Deeper
        // ones are only counted, and their changes act on the top state.
        if (FStack.size() < size_t(kMaxRtfDepth)) {
            FStack.push_back(FStack.back());
        } else {
            ++FOverflow;
        }
    }

    void Pop() {
        // Must come before the state is dropped, or the group's last text would take the outer
        // format.
        FlushBytes();
        FSkipChars = 0;
        // The counted groups are the innermost ones, so they close first. A closing brace with no
        // open group changes nothing in the stack.
        if (FOverflow > 0) {
            --FOverflow;
        } else if (FStack.size() > 1) {
            // Saves a font entry that the group ends without a ';'.
            if (S().Dest == TDest::FontTable && FFontNumber >= 0) EndFontEntry();
            FStack.pop_back();
        }
        FFirstInGroup = false;
    }

    // The characters that follow \uN stand for the same character in a code page.
    bool SkippingChar() {
        if (FSkipChars == 0) return false;
        --FSkipChars;
        return true;
    }

    void TextByte(uint8_t B) {
        FFirstInGroup = false;
        if (SkippingChar()) return;
        switch (S().Dest) {
        case TDest::Text: FBytes += char(B); break;
        case TDest::FontTable:
            if (B == ';') EndFontEntry();
            else FFontName += char(B);
            break;
        case TDest::ColourTable:
            if (B == ';') {
                // An entry without colour words is stored as -1, the default colour. The usual
                // leading ';' thus takes index 0, and \cf1 means the first colour listed;
                // \red255\green0\blue0 gives 0xFF0000.
                FColours.push_back(FColourSet ? int64_t(FRed << 16 | FGreen << 8 | FBlue) : -1);
                FRed = FGreen = FBlue = 0;
                FColourSet = false;
            }
            break;
        case TDest::Skip: break;
        }
    }

    void EndFontEntry() {
        std::string name = FFontName;
        while (!name.empty() && name.back() == ' ') name.pop_back();
        while (!name.empty() && name.front() == ' ') name.erase(name.begin());
        // The size limit bounds memory; once the table is full, a number already in it is not
        // updated either.
        if (FFontNumber >= 0 && FFonts.size() < 4096) FFonts[FFontNumber] = IsValidUtf8(name) ? name : Windows1252ToUtf8(name);
        FFontName.clear();
        // No entry is open until the next \f, so text between entries is not stored under the old
        // number.
        FFontNumber = -1;
    }

    // Bytes of the document's code page gathered up to the next control; with
    // no code page named (or 1252): UTF-8 when they form it, else Windows-1252.
    void FlushBytes() {
        if (FBytes.empty()) return;
        // Decoding waits for the whole stretch because one character may span several escapes: in
        // code page 932, \'93\'fa together make one.
        if (FCodePage > 0 && FCodePage != 1252) AppendText(CodePageToUtf8(FBytes, FCodePage));
        else AppendText(IsValidUtf8(FBytes) ? FBytes : Windows1252ToUtf8(FBytes));
        FBytes.clear();
    }

    void AppendText(const std::string& Utf8) {
        // Text of skipped groups and tables ends here.
        if (S().Dest != TDest::Text || Utf8.empty()) return;
        auto& runs = FDoc.Paragraphs.back().Runs;
        // A new run starts only when the format differs, so groups that change nothing do not
        // split the text.
        if (runs.empty() || !(runs.back().Format == S().Format)) runs.push_back({"", S().Format});
        runs.back().Text += Utf8;
    }

    void AppendChar(uint32_t C) {
        // Earlier bytes go out first, or this character would overtake them.
        FlushBytes();
        std::string s;
        AppendUtf8(s, C);
        AppendText(s);
    }

    void Paragraph() {
        FlushBytes();
        if (S().Dest != TDest::Text) return;
        // A new paragraph keeps the alignment until \pard or another alignment word changes it.
        const TRtfAlign align = FDoc.Paragraphs.back().Align;
        FDoc.Paragraphs.emplace_back().Align = align;
    }

    void ControlSymbolOrWord() {
        if (FPos >= FIn.size()) return;
        const char c = FIn[FPos];
        if (!std::isalpha(uint8_t(c))) {
            ++FPos;
            ControlSymbol(c);
            return;
        }
        std::string word;
        while (FPos < FIn.size() && std::isalpha(uint8_t(FIn[FPos])) && word.size() < 32) word += FIn[FPos++];
        while (FPos < FIn.size() && std::isalpha(uint8_t(FIn[FPos]))) ++FPos;  // overlong: cut
        bool hasParam = false;
        bool negative = false;
        int64_t param = 0;
        if (FPos < FIn.size() && FIn[FPos] == '-') {
            negative = true;
            ++FPos;
        }
        int digits = 0;
        while (FPos < FIn.size() && std::isdigit(uint8_t(FIn[FPos]))) {
            // Ten digits at most enter the value, which fits 64 bits; further digits are read past
            // but ignored.
            if (digits++ < 10) param = param * 10 + (FIn[FPos] - '0');
            hasParam = true;
            ++FPos;
        }
        if (negative) param = -param;
        // One blank ends the word and is not text. In "\b0  plain" the second blank stays.
        if (FPos < FIn.size() && FIn[FPos] == ' ') ++FPos;
        // Read before it is cleared: true for the first control word after '{', also with \*
        // between them.
        const bool first = FFirstInGroup;
        FFirstInGroup = false;
        ControlWord(word, hasParam, std::clamp<int64_t>(param, -2147483647, 2147483647), first);
    }

    void ControlSymbol(char C) {
        switch (C) {
        case '\\':
        case '{':
        case '}':
            TextByte(uint8_t(C));
            break;
        case '\'': {
            int value = 0, n = 0;
            // Two hex digits make one byte: "e9" gives 14 * 16 + 9 = 233. The byte joins the
            // pending text and is decoded with its neighbours.
            while (n < 2 && FPos < FIn.size() && std::isxdigit(uint8_t(FIn[FPos]))) {
                const char h = char(std::tolower(uint8_t(FIn[FPos++])));
                value = value * 16 + (h <= '9' ? h - '0' : h - 'a' + 10);
                ++n;
            }
            if (n == 2) TextByte(uint8_t(value));  // a cut-off escape gives no byte
            break;
        }
        case '*':
            // An ignorable destination that this reader does not know.
            FIgnorable = true;
            // Leaves before the reset below, so that the mark lasts until the next control word.
            return;
        case '~':
            if (!SkippingChar()) AppendChar(0xA0);
            break;
        case '_':
            if (!SkippingChar()) AppendChar(0x2011);
            break;
        case '-': break;
        case '\n':
        case '\r': Paragraph(); break;
        case '\t':
            if (!SkippingChar()) AppendChar('\t');
            break;
        default: break;
        }
        FIgnorable = false;
    }

    void ControlWord(const std::string& W, bool HasParam, int64_t P, bool FirstInGroup) {
        TState& s = S();
        // "\b" and "\b1" switch on, "\b0" switches off.
        const bool on = !HasParam || P != 0;
        const bool ignorable = FIgnorable;
        FIgnorable = false;
        if (W == "u") {
            // The number is a signed 16-bit value: -10179 + 65536 = 55357, which is 0xD83D.
            uint32_t code = uint32_t(P < 0 ? P + 65536 : P) & 0xFFFF;
            FlushBytes();
            if (code >= 0xD800 && code < 0xDC00) {
                // The first half of a pair waits for the second: 0xD83D then 0xDE00 give 0x10000 +
                // (0x3D << 10) + 0x200 = U+1F600. A second half without a first becomes U+FFFD in
                // AppendUtf8.
                FHighSurrogate = code;
            } else {
                if (code >= 0xDC00 && code < 0xE000 && FHighSurrogate)
                    code = 0x10000 + ((FHighSurrogate - 0xD800) << 10) + (code - 0xDC00);
                FHighSurrogate = 0;
                AppendChar(code);
            }
            FSkipChars = s.SkipAfterUnicode;
            return;
        }
        // A control word among the fallback characters counts as one of them and has no effect.
        if (SkippingChar()) return;
        // Dest belongs to the group's own state, so the closing brace restores the outer
        // destination. After "{\*" the first word turns the group to Skip even if it is one
        // handled further down.
        if (W == "fonttbl") s.Dest = TDest::FontTable;
        else if (W == "colortbl") s.Dest = TDest::ColourTable;
        else if (IsSkippedDestination(W) || (ignorable && FirstInGroup)) s.Dest = TDest::Skip;
        else if (s.Dest == TDest::FontTable) {
            if (W == "f" && HasParam) {
                // Covers tables that list fonts in one group: a new number closes an entry still
                // open.
                if (FFontNumber >= 0) EndFontEntry();
                FFontNumber = int(P);
            }
        } else if (s.Dest == TDest::ColourTable) {
            // Kept to one byte, so that a value cannot spill into the next colour when they are
            // packed.
            const int v = int(std::clamp<int64_t>(P, 0, 255));
            if (W == "red") FRed = v, FColourSet = true;
            else if (W == "green") FGreen = v, FColourSet = true;
            else if (W == "blue") FBlue = v, FColourSet = true;
        } else if (W == "par" || W == "sect" || W == "page" || W == "row") Paragraph();
        else if (W == "line") AppendChar(0x2028);
        else if (W == "tab" || W == "cell") AppendChar('\t');
        else if (W == "emdash") AppendChar(0x2014);
        else if (W == "endash") AppendChar(0x2013);
        else if (W == "bullet") AppendChar(0x2022);
        else if (W == "lquote") AppendChar(0x2018);
        else if (W == "rquote") AppendChar(0x2019);
        else if (W == "ldblquote") AppendChar(0x201C);
        else if (W == "rdblquote") AppendChar(0x201D);
        else {
            // The pending text belongs to the format before this word.
            FlushBytes();
            if (W == "ansicpg" && HasParam) FCodePage = int(P);
            else if (W == "uc") s.SkipAfterUnicode = int(std::clamp<int64_t>(P, 0, 8));
            else if (W == "b") s.Format.Bold = on;
            else if (W == "i") s.Format.Italic = on;
            else if (W == "ul") s.Format.Underline = on;
            else if (W == "ulnone") s.Format.Underline = false;
            else if (W == "strike") s.Format.Strike = on;
            else if (W == "fs" && HasParam && P > 0) s.Format.HalfPoints = int(std::min<int64_t>(P, 3276));
            else if (W == "cf" && HasParam) {
                s.ColourIndex = int(P);
                // Index 0 and numbers beyond the table give the default colour.
                s.Format.Rgb = P > 0 && size_t(P) < FColours.size() ? FColours[size_t(P)] : -1;
            } else if (W == "f" && HasParam) {
                s.FontIndex = int(P);
                // The name is copied into the format now; an unknown number leaves it empty.
                const auto it = FFonts.find(int(P));
                s.Format.Font = it == FFonts.end() ? std::string() : it->second;
            } else if (W == "plain") {
                // Resets the character format only; \pard below resets only the alignment.
                s.Format = TRtfCharFormat{};
            } else if (W == "pard") {
                FDoc.Paragraphs.back().Align = TRtfAlign::Left;
            } else if (W == "qc") FDoc.Paragraphs.back().Align = TRtfAlign::Center;
            else if (W == "qr") FDoc.Paragraphs.back().Align = TRtfAlign::Right;
            else if (W == "qj") FDoc.Paragraphs.back().Align = TRtfAlign::Justify;
            else if (W == "ql") FDoc.Paragraphs.back().Align = TRtfAlign::Left;
        }
    }

    std::string_view FIn;
    size_t FPos = 0;
    std::vector<TState> FStack{TState{}};
    // Open groups beyond the depth limit, which have no state of their own.
    int FOverflow = 0;
    bool FFirstInGroup = false;
    bool FIgnorable = false;
    int FSkipChars = 0;
    // 0 until \ansicpg names one.
    int FCodePage = 0;
    // First half of a surrogate pair, 0 when none waits.
    uint32_t FHighSurrogate = 0;
    std::string FBytes;
    std::map<int, std::string> FFonts;
    // Font entry being read, -1 between entries.
    int FFontNumber = -1;
    std::string FFontName;
    std::vector<int64_t> FColours;
    int FRed = 0, FGreen = 0, FBlue = 0;
    bool FColourSet = false;
    TRtfDocument FDoc;
};

}  // namespace

std::string TRtfDocument::PlainText() const {
    std::string out;
    for (size_t i = 0; i < Paragraphs.size(); ++i) {
        // The separator goes before each paragraph but the first, so the text does not end in an
        // extra line break.
        if (i) out += '\n';
        for (const TRtfRun& r : Paragraphs[i].Runs) out += r.Text;
    }
    return out;
}

bool IsRtf(std::string_view Bytes) {
    size_t i = 0;
    while (i < Bytes.size() && i < 64 && std::isspace(uint8_t(Bytes[i]))) ++i;
    // At most 64 blanks are passed over. The offset cannot exceed the size, so substr does not
    // throw, and short input merely compares unequal.
    return Bytes.substr(i, 5) == "{\\rtf";
}

// Does not ask for the "{\rtf" start: bytes without markup come back as one text.
TRtfDocument ReadRtf(std::string_view Bytes) { return TReader(Bytes).Run(); }

}  // namespace rec
