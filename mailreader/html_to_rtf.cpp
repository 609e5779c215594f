/*
 * Turns simple HTML into an RTF document in two passes. THtmlWalker goes through the HTML once,
 * collecting plain text and, after each tag, a record of the working font at that text position.
 * RichTextToRtf then cuts the text into segments between records, works out which lines are
 * bulleted and which colours occur, and writes header, tables and runs. The passes share only
 * THtmlRichText, in which '\n' separates lines and the records must be in text order.
 */
#include "mailreader/html_to_rtf.h"

#include <algorithm>
#include <array>
#include <map>

#include "mailreader/charset_conversion.h"

namespace rec::mail {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only name is folded, so upper has to be given in capitals already. The folding covers ASCII
// letters alone and does not depend on the locale.
bool SameUpper(std::string_view name, std::string_view upper) {
    if (name.size() != upper.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (Upper(name[i]) != upper[i]) return false;
    return true;
}

// Drops quotes wherever they stand, not just at the ends: "\"3\"" becomes "3".
std::string WithoutQuotes(std::string_view value) {
    std::string out;
    for (char c : value)
        if (c != '"' && c != '\'') out.push_back(c);
    return out;
}

// A whole decimal number with an optional sign; a number too large for an
// int is reported as 0 (which is "another number" to every caller).
bool ParseNumber(std::string_view text, int* number) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    long long value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        // Stops growing once seven digits are in, so the value always fits an int. For "12345678"
        // the value is 1234567 when the 8 arrives, which sets overflow and makes the result 0.
        if (value < 1000000) value = value * 10 + (text[i] - '0');
        else overflow = true;
    }
    *number = overflow ? 0 : static_cast<int>(negative ? -value : value);
    return true;
}

// "#RRGGBB" as 0xRRGGBB.
bool ParseColor(std::string_view text, uint32_t* color) {
    // Colour names such as "red" fail here, and the caller then keeps the colour it had.
    if (text.size() != 7 || text[0] != '#') return false;
    uint32_t value = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        int digit = HexDigitValue(text[i]);
        if (digit < 0) return false;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    *color = value;
    return true;
}

// Point sizes for SIZE 1 to 6, so SIZE=3 gives 12 points; any other number gives kOtherFontSize.
constexpr std::array<int, 6> kFontSizes = {6, 9, 12, 15, 18, 22};
constexpr int kOtherFontSize = 30;
constexpr std::array<int, 7> kHeadingSizes = {6, 9, 12, 15, 18, 22, 27};

// Holds the state of one walk: the text and records so far, the working font, the fonts to return
// to and whether a list is open. Walk moves the result out at the end, so an instance serves for
// one text.
class THtmlWalker {
public:
    explicit THtmlWalker(const TRichFont& base_font) : Font(base_font) { Rich.BaseFont = base_font; }

    THtmlRichText Walk(std::string_view html) {
        size_t i = 0;
        while (i < html.size()) {
            char c = html[i];
            if (c == '<') {
                size_t end = html.find('>', i + 1);
                // A tag that is never closed takes the rest of the input as its content, and the
                // walk ends there.
                size_t stop = end == std::string_view::npos ? html.size() : end;
                DoTag(html.substr(i + 1, stop - i - 1));
                i = end == std::string_view::npos ? html.size() : end + 1;
            } else {
                // Line breaks of the source are dropped, so every '\n' in the text comes from a
                // tag. The later passes count lines by that character.
                if (c != '\r' && c != '\n') Rich.Text.push_back(c);
                ++i;
            }
        }
        return std::move(Rich);
    }

private:
    void Push() {
        if (Saved.size() < THtmlRichText::kMaxSavedFonts) Saved.push_back(Font);
    }
    void Pop() {
        // A closing tag with no saved font leaves the working font as it is.
        if (Saved.empty()) return;
        Font = std::move(Saved.back());
        Saved.pop_back();
    }
    void NewLine() { Rich.Text.push_back('\n'); }

    // Splits off the tag name, applies its effect and then records the state. Unknown tags change
    // nothing but still add a record. Because the record is taken last, a tag that starts a new
    // line has its record positioned after the '\n'.
    void DoTag(std::string_view tag) {
        size_t p = 0;
        while (p < tag.size() && IsBlank(tag[p])) ++p;
        size_t name_start = p;
        while (p < tag.size() && !IsBlank(tag[p])) ++p;
        std::string_view name = tag.substr(name_start, p - name_start);
        std::string_view attributes = tag.substr(p);

        if (SameUpper(name, "FONT")) {
            // Saved before the attributes are read, so that "/FONT" brings back the font from
            // outside the tag.
            Push();
            DoFontAttributes(attributes);
        } else if (SameUpper(name, "/FONT")) {
            Pop();
        } else if (int level = HeadingLevel(name); level > 0) {
            Push();
            Font.Size = kHeadingSizes[static_cast<size_t>(level - 1)];
        } else if (int closing = name.size() > 1 && name[0] == '/' ? HeadingLevel(name.substr(1)) : 0;
                   closing > 0) {
            Pop();
        } else if (bool TRichFont::*style = StyleFlag(name); style != nullptr) {
            Font.*style = name[0] != '/';
        } else if (SameUpper(name, "UL")) {
            Bullet = true;
        } else if (SameUpper(name, "/UL")) {
            // Cleared before the record below is made, so the text after the list is no longer
            // marked as bulleted.
            Bullet = false;
            NewLine();
            NewLine();
        } else if (SameUpper(name, "BR") || SameUpper(name, "LI")) {
            NewLine();
        }
        // Past the limit, text and working font still change but nothing is recorded, so the last
        // record's format applies to the rest of the text.
        if (Rich.Records.size() < THtmlRichText::kMaxFormatRecords)
            Rich.Records.push_back(TFormatRecord{Rich.Text.size(), Font, Bullet});
    }

    // The flag that "B", "I", "U" set and "/B", "/I", "/U" clear.
    static bool TRichFont::*StyleFlag(std::string_view name) {
        if (name.size() == 2 && name[0] == '/') name.remove_prefix(1);
        if (name.size() != 1) return nullptr;
        switch (Upper(name[0])) {
            case 'B': return &TRichFont::Bold;
            case 'I': return &TRichFont::Italic;
            case 'U': return &TRichFont::Underline;
            default: return nullptr;
        }
    }

    static int HeadingLevel(std::string_view name) {
        // The range 1 to 7 matches the entries of kHeadingSizes, which keeps level - 1 a valid
        // index. A result of 0 means no heading.
        if (name.size() != 2 || Upper(name[0]) != 'H' || name[1] < '1' || name[1] > '7') return 0;
        return name[1] - '0';
    }

    // Attributes are name "=" value, split at blanks that are not next to "=".
    void DoFontAttributes(std::string_view text) {
        size_t p = 0;
        // Every round moves p forward: either a name is read, or a leading "=" is consumed
        // together with its value. Damaged attributes therefore cannot stall the loop.
        while (p < text.size()) {
            while (p < text.size() && IsBlank(text[p])) ++p;
            if (p == text.size()) break;
            size_t name_start = p;
            while (p < text.size() && !IsBlank(text[p]) && text[p] != '=') ++p;
            std::string_view name = text.substr(name_start, p - name_start);
            std::string_view value;
            size_t q = p;
            while (q < text.size() && IsBlank(text[q])) ++q;
            // Looks past blanks with q, so SIZE = "3" still pairs up. Without a "=", p stays
            // behind the name and the next round starts there with the next attribute.
            if (q < text.size() && text[q] == '=') {
                ++q;
                while (q < text.size() && IsBlank(text[q])) ++q;
                size_t value_start = q;
                while (q < text.size() && !IsBlank(text[q])) ++q;
                value = text.substr(value_start, q - value_start);
                p = q;
            }
            DoFontAttribute(name, value);
        }
    }

    void DoFontAttribute(std::string_view name, std::string_view value) {
        if (SameUpper(name, "SIZE")) {
            int size = 0;
            // A value that is no number leaves the size alone, while 0, 7 or an overflowing number
            // gives 30 points.
            if (ParseNumber(WithoutQuotes(value), &size))
                Font.Size = size >= 1 && size <= 6 ? kFontSizes[static_cast<size_t>(size - 1)] : kOtherFontSize;
        } else if (SameUpper(name, "COLOR")) {
            uint32_t color = 0;
            if (ParseColor(WithoutQuotes(value), &color)) Font.Color = color;
        }
    }

    THtmlRichText Rich;
    TRichFont Font;
    std::vector<TRichFont> Saved;
    bool Bullet = false;
};

// A stretch of the text with one font: [Start, End).
struct TSegment {
    size_t Start;
    size_t End;
    const TRichFont* Font;
    bool Bullet;
};

// Covers the text from start to end without gaps or overlaps, given records in text order. The
// segments point to fonts inside rich, so rich has to outlive them unchanged.
std::vector<TSegment> Segments(const THtmlRichText& rich) {
    std::vector<TSegment> segments;
    size_t end = rich.Text.size();
    size_t first = rich.Records.empty() ? end : std::min(rich.Records.front().Position, end);
    // Text typed before the first tag has no record and takes the base font.
    if (first > 0) segments.push_back({0, first, &rich.BaseFont, false});
    for (size_t k = 0; k < rich.Records.size(); ++k) {
        const TFormatRecord& record = rich.Records[k];
        size_t start = std::min(record.Position, end);
        size_t stop = k + 1 < rich.Records.size() ? std::min(rich.Records[k + 1].Position, end) : end;
        // Several tags at one position give empty stretches, which are dropped. In "<b><i>x" both
        // records stand at 0; the second one, whose font is bold and italic, covers the x.
        if (stop > start) segments.push_back({start, stop, &record.Font, record.Bullet});
    }
    return segments;
}

// Decodes one UTF-8 sequence from text[i, limit); a byte that starts no valid
// sequence stands for itself (as in Latin-1).
uint32_t NextCodePoint(const std::string& text, size_t limit, size_t* i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(*i);
    // The lead byte gives the number of bytes to follow. 0x80 to 0xC1 start no sequence and get 0,
    // and the next line does the same for ASCII and for bytes above 0xF4.
    size_t extra = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : 0;
    if (lead < 0x80 || lead > 0xF4) extra = 0;
    // The whole sequence must lie before limit. One that is cut off by the end of a run is taken
    // byte by byte instead.
    if (extra > 0 && *i + extra < limit) {
        // The mask keeps the payload bits of the lead byte. For C3 A9, extra is 1: C3 & 1F is 3,
        // shifted by 6 and joined with 29 hex, which gives E9.
        uint32_t cp = lead & (0x3F >> extra);
        bool valid = true;
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char next = byte(*i + k);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        // The smallest value that needs this many bytes. Overlong forms, surrogates and values
        // above 10FFFF are rejected, and only the lead byte is then consumed.
        uint32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
        if (valid && cp >= least && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
            *i += extra + 1;
            return cp;
        }
    }
    *i += 1;
    return lead;
}

void AppendUnicode(std::string& out, uint32_t unit) {
    int value = unit > 32767 ? static_cast<int>(unit) - 65536 : static_cast<int>(unit);
    out += "\\u" + std::to_string(value) + "?";
}

void AppendCodePoint(std::string& out, uint32_t cp) {
    static const char kHex[] = "0123456789abcdef";
    // These three characters are RTF syntax and would open groups or start control words if left
    // bare.
    if (cp == '\\' || cp == '{' || cp == '}') {
        out.push_back('\\');
        out.push_back(static_cast<char>(cp));
    } else if (cp == '\t') {
        // The blank ends the control word and is not part of the text.
        out += "\\tab ";
    } else if (cp < 0x20) {
        out += "\\'";
        out.push_back(kHex[cp >> 4]);
        out.push_back(kHex[cp & 15]);
    } else if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x10000) {
        AppendUnicode(out, cp);
    } else {
        // Splits the code point into a surrogate pair. For 1F600, v is F600, which gives the units
        // D83D and DE00.
        uint32_t v = cp - 0x10000;
        AppendUnicode(out, 0xD800 + (v >> 10));
        AppendUnicode(out, 0xDC00 + (v & 0x3FF));
    }
}

void AppendText(std::string& out, const std::string& text, size_t start, size_t limit) {
    size_t i = start;
    while (i < limit) AppendCodePoint(out, NextCodePoint(text, limit, &i));
}

// The paragraph start for a bulleted line: \pntext holds a ready-made bullet for readers that do
// not know \pn, and \fi-360\li360 makes a hanging indent. \f1 stays inside the inner group, so the
// line's own text keeps the default font.
constexpr std::string_view kBulletParagraph =
    "\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent360{\\pntxtb\\'b7}}\\fi-360\\li360 ";

}  // namespace

THtmlRichText WalkHtml(std::string_view html, const TRichFont& base_font) {
    return THtmlWalker(base_font).Walk(html);
}

std::string RichTextToRtf(const THtmlRichText& rich) {
    const std::string& text = rich.Text;
    std::vector<TSegment> segments = Segments(rich);

    // A line is bulleted when any of its characters has the bullet flag.
    std::vector<bool> bulleted(1, false);
    // Walks the same segments as the writing loop below, so bulleted gets one entry for each line
    // that loop starts. The '\n' characters themselves do not count, so an empty line in a list
    // gets no bullet.
    for (const TSegment& segment : segments) {
        for (size_t i = segment.Start; i < segment.End; ++i) {
            if (text[i] == '\n') {
                bulleted.push_back(false);
            } else if (segment.Bullet) {
                bulleted.back() = true;
            }
        }
    }

    std::map<uint32_t, size_t> color_index;
    std::string colors;
    auto add_color = [&](uint32_t color) {
        // The index is the table size plus one, because the empty entry at the head of \colortbl
        // is number 0. The base colour gets 1 and the next new colour 2; a repeated colour adds
        // nothing.
        if (color_index.emplace(color, color_index.size() + 1).second)
            colors += "\\red" + std::to_string((color >> 16) & 0xFF) + "\\green" + std::to_string((color >> 8) & 0xFF) +
                      "\\blue" + std::to_string(color & 0xFF) + ";";
    };
    add_color(rich.BaseFont.Color);
    // All colours must be entered before the text is written, since the lookup for \cf below would
    // yield 0 for an unknown one.
    for (const TFormatRecord& record : rich.Records) add_color(record.Font.Color);

    std::string name;
    // Characters that would end the font table entry, open a group or start a control word are
    // left out of the name.
    for (char c : rich.BaseFont.Name)
        if (c != ';' && c != '\\' && c != '{' && c != '}' && static_cast<unsigned char>(c) >= 0x20) name.push_back(c);

    std::string out = "{\\rtf1\\ansi\\deff0\\uc1{\\fonttbl{\\f0\\fnil " + name + ";}{\\f1\\fnil\\fcharset2 Symbol;}}";
    out += "{\\colortbl;" + colors + "}\n";

    size_t line = 0;
    // \pard resets the paragraph format, so a plain line after a bulleted one does not inherit its
    // indent.
    auto start_paragraph = [&]() { out += bulleted[line] ? std::string(kBulletParagraph) : std::string("\\pard "); };
    start_paragraph();
    for (const TSegment& segment : segments) {
        size_t i = segment.Start;
        while (i < segment.End) {
            if (text[i] == '\n') {
                out += "\\par\n";
                ++line;
                start_paragraph();
                ++i;
                continue;
            }
            // A run ends at the next line break or at the end of its segment, whichever comes
            // first, so a segment spanning three lines is written as three groups.
            size_t stop = text.find('\n', i);
            if (stop == std::string::npos || stop > segment.End) stop = segment.End;
            const TRichFont& font = *segment.Font;
            // \fs counts half points, so 12 points are written as \fs24. Each run has its own
            // group, which ends its size, colour and styles without explicit resets.
            out += "{\\fs" + std::to_string(font.Size * 2) + "\\cf" + std::to_string(color_index[font.Color]);
            if (font.Bold) out += "\\b";
            if (font.Italic) out += "\\i";
            if (font.Underline) out += "\\ul";
            // Ends the last control word; without it, the run's first letters or digits could be
            // read as part of that word.
            out += " ";
            AppendText(out, text, i, stop);
            out += "}";
            i = stop;
        }
    }
    out += "}";
    return out;
}

std::string HTMLtoRTF(std::string_view html, const TRichFont& base_font) {
    return RichTextToRtf(WalkHtml(html, base_font));
}

}  // namespace rec::mail
