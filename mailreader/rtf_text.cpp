/*
 * Turns RTF into plain UTF-8 text in one pass over the input. Run reads braces, control words,
 * escapes and plain characters; a stack of group states decides whether text counts. Body bytes
 * gather undecoded in Pending until Flush converts them from the document's code page and appends
 * them to Out. Whatever writes to Out directly has to flush first, or the text would come out in
 * the wrong order.
 */
#include "mailreader/rtf_text.h"

#include <optional>
#include <vector>

#include "mailreader/charset_conversion.h"

namespace rec::mail {

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Takes values up to 0xFFFF, which the caller ensures with a mask; there is no four-byte form.
// Surrogate halves are not joined, each becomes U+FFFD. Example: 26085 is 0x65E5 and gives E6 97
// A5.
void AppendCodePoint(std::string& out, uint32_t cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Asked only for the first control word of a group, since that is the one that names a
// destination.
bool SkippedDestination(std::string_view word) {
    for (std::string_view d : {"fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "header", "footer",
                               "headerl", "headerr", "footerl", "footerr", "listtable", "listoverridetable",
                               "rsidtbl", "generator", "xmlnstbl", "themedata", "datastore", "latentstyles"})
        if (word == d) return true;
    return false;
}

struct TGroupState {
    // Once set, it holds until the group closes; groups opened inside inherit it.
    bool Skip = false;
    int UnicodeSkip = 1;
};

// Good for one document: Out and CodePage are not reset, so a second Run would append to the first
// result. Rtf is a view, and its text has to outlive the object.
class TRtfText {
public:
    explicit TRtfText(std::string_view rtf) : Rtf(rtf) {}

    std::string Run() {
        // The bottom entry is never popped, so stack.back() stays valid even for input with
        // surplus closing braces.
        std::vector<TGroupState> stack{TGroupState{}};
        size_t flat = 0;  // groups opened beyond the depth limit
        size_t pendingSkip = 0;
        bool groupStart = false;
        for (size_t i = 0; i < Rtf.size();) {
            const char c = Rtf[i];
            TGroupState& state = stack.back();
            if (c == '{') {
                if (stack.size() < kMaxRtfDepth) {
                    // The new group starts with a copy of the outer state. The push may move the
                    // stack's storage, so state must not be used after it in this round.
                    stack.push_back(state);
                } else {
                    ++flat;
                }
                groupStart = true;
                ++i;
                continue;
            }
            if (c == '}') {
                // Closing braces are matched with the uncounted levels first, as those were opened
                // last. Such levels share the state of the deepest group on the stack.
                if (flat > 0) {
                    --flat;
                } else if (stack.size() > 1) {
                    Flush();
                    stack.pop_back();
                }
                groupStart = false;
                ++i;
                continue;
            }
            const bool atStart = groupStart;
            groupStart = false;
            if (c == '\\' && i + 1 < Rtf.size()) {
                const char n = Rtf[i + 1];
                if (IsLetter(n)) {
                    size_t j = i + 1;
                    while (j < Rtf.size() && IsLetter(Rtf[j]) && j - i < 64) ++j;
                    // At most 63 letters are taken as one word, so a long run of letters costs no
                    // long scan here.
                    const std::string_view word = Rtf.substr(i + 1, j - i - 1);
                    bool hasNumber = false;
                    long number = 0;
                    bool negative = false;
                    if (j < Rtf.size() && Rtf[j] == '-') {
                        negative = true;
                        ++j;
                    }
                    size_t digits = 0;
                    while (j < Rtf.size() && IsDigit(Rtf[j])) {
                        // Only the first ten digits count, so the value stays within a 64-bit
                        // long; the others are still consumed and do not turn into text.
                        if (digits < 10) number = number * 10 + (Rtf[j] - '0');
                        ++digits;
                        ++j;
                        hasNumber = true;
                    }
                    if (negative) number = -number;
                    // One space after a control word ends it and is no text: "\f0 Hello" gives
                    // "Hello".
                    if (j < Rtf.size() && Rtf[j] == ' ') ++j;
                    i = j;
                    if (atStart && SkippedDestination(word)) state.Skip = true;
                    if (state.Skip) continue;
                    if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") {
                        Text("\n");
                    } else if (word == "tab" || word == "cell") {
                        Text("\t");
                    } else if (word == "uc" && hasNumber) {
                        state.UnicodeSkip = number < 0 ? 0 : static_cast<int>(number > 8 ? 8 : number);
                    } else if (word == "u" && hasNumber) {
                        // Bytes gathered so far come before this character and have to reach Out
                        // first.
                        Flush();
                        // RTF writes the number as a signed 16-bit value, so codes above 32767
                        // appear negative: -3 becomes 65533, which is U+FFFD.
                        AppendCodePoint(Out, static_cast<uint32_t>(number < 0 ? number + 65536 : number) & 0xFFFF);
                        pendingSkip = static_cast<size_t>(state.UnicodeSkip);
                    } else if (word == "ansicpg" && hasNumber && number > 0 && number < 100000) {
                        // Takes effect at the next Flush. A page that cannot be converted is
                        // noticed only there.
                        CodePage = "CP" + std::to_string(number);
                    }
                    continue;
                }
                if (n == '\'' && i + 3 < Rtf.size() && HexDigitValue(Rtf[i + 2]) >= 0 &&
                    HexDigitValue(Rtf[i + 3]) >= 0) {
                    const char byte = static_cast<char>(HexDigitValue(Rtf[i + 2]) * 16 + HexDigitValue(Rtf[i + 3]));
                    i += 4;
                    if (state.Skip) continue;
                    if (pendingSkip > 0) {
                        --pendingSkip;
                        continue;
                    }
                    // Kept as a raw byte because a character may need two escapes: in code page
                    // 932, "\'93\'fa" is one character.
                    Pending.push_back(byte);
                    continue;
                }
                i += 2;
                if (n == '\'') {
                    // A cut "\'h": the digit that is there belongs to it.
                    while (i < Rtf.size() && HexDigitValue(Rtf[i]) >= 0) ++i;
                    continue;
                }
                // "\*" marks a destination that a reader may ignore if it does not know it; here
                // the whole group is dropped.
                if (n == '*' && atStart) state.Skip = true;
                if (state.Skip) continue;
                if (n == '\\' || n == '{' || n == '}') {
                    if (pendingSkip > 0) {
                        --pendingSkip;
                    } else {
                        Text(std::string(1, n));
                    }
                } else if (n == '~') {
                    Text("\xC2\xA0");
                } else if (n == '\n' || n == '\r') {
                    Text("\n");
                }
                continue;
            }
            // A backslash that is the very last character also arrives here and is kept as text.
            ++i;
            // Bare line ends in the source only wrap the RTF; paragraphs come from "\par".
            if (state.Skip || c == '\r' || c == '\n') continue;
            if (pendingSkip > 0) {
                --pendingSkip;
                continue;
            }
            Pending.push_back(c);
        }
        Flush();
        return Out;
    }

private:
    void Text(const std::string& text) {
        Flush();
        Out += text;
    }
    void Flush() {
        if (Pending.empty()) return;
        std::optional<std::string> text;
        bool high = false;
        // A run of pure ASCII needs no conversion. Otherwise the document's code page is tried,
        // then Windows-1252, and if both fail the bytes go through ValidUtf8 so that Out remains
        // UTF-8.
        for (char c : Pending) high = high || static_cast<unsigned char>(c) >= 0x80;
        if (high) {
            text = ConvertCharset(Pending, CodePage.c_str(), "UTF-8");
            if (!text) text = ConvertCharset(Pending, "CP1252", "UTF-8");
        }
        Out += text ? *text : ValidUtf8(Pending);
        Pending.clear();
    }

    std::string_view Rtf;
    std::string Out;
    std::string Pending;
    std::string CodePage = "CP1252";
};

}  // namespace

std::string RtfToText(std::string_view rtf) { return TRtfText(rtf).Run(); }

bool IsRtfText(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    // Text shorter than five characters gives a shorter piece and simply compares unequal.
    return text.substr(0, 5) == "{\\rtf";
}

}  // namespace rec::mail
