// Renders a simple HTML text as rich text: fonts, sizes, colours, bold,
// italic, underline, line breaks and bullet lists. It is not a browser: tags
// change a working font, text is typed line by line, and the formats met on
// the way are applied to the typed text at the end. Mail HTML is untrusted:
// the walk is one bounded pass, the saved fonts and the format records have
// fixed limits, and nothing throws on damaged input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rec::mail {

// The font of a run of text. Color is 0xRRGGBB.
struct TRichFont {
    std::string Name = "Arial";
    int Size = 10;  // points
    uint32_t Color = 0x000000;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;

    bool operator==(const TRichFont&) const = default;
};

// One record per tag met: where in the typed text it was met, the working
// font after it and whether a bullet list was open.
struct TFormatRecord {
    size_t Position = 0;
    TRichFont Font;
    bool Bullet = false;
};

// The result of walking an HTML text: the typed text (lines joined by "\n",
// the first line always present) and the format records in text order.
struct THtmlRichText {
    static constexpr size_t kMaxSavedFonts = 100;
    static constexpr size_t kMaxFormatRecords = 1000;

    std::string Text;
    TRichFont BaseFont;  // the font of the text before the first record
    std::vector<TFormatRecord> Records;
};

// Walks html, starting from base_font.
THtmlRichText WalkHtml(std::string_view html, const TRichFont& base_font = TRichFont{});

// Writes the walked text as an RTF document: every record's font applies from
// its position up to the next record's, and the lines holding text of records
// with the bullet flag become bulleted paragraphs.
std::string RichTextToRtf(const THtmlRichText& rich);

// The whole conversion: WalkHtml, then RichTextToRtf.
std::string HTMLtoRTF(std::string_view html, const TRichFont& base_font = TRichFont{});

}  // namespace rec::mail
