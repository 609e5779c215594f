// A small RTF reader: the text of a document with its paragraphs, alignment
// and character formats (bold, italic, underline, strike-through, size, colour,
// font), as a rich-text control shows it. Tables, pictures, fields' codes and
// the other destinations a viewer does not show are skipped. Untrusted input:
// group nesting, control-word and number lengths are bounded and the work is
// one pass over the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rec {

struct TRtfCharFormat {
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strike = false;
    int HalfPoints = 24;        // \fs: font size in half points
    int64_t Rgb = -1;           // 0xRRGGBB, or -1 for the default colour
    std::string Font;           // from the font table; "" when not named

    bool operator==(const TRtfCharFormat&) const = default;
};

enum class TRtfAlign { Left, Center, Right, Justify };

struct TRtfRun {
    std::string Text;  // UTF-8
    TRtfCharFormat Format;
};

struct TRtfParagraph {
    TRtfAlign Align = TRtfAlign::Left;
    std::vector<TRtfRun> Runs;
};

struct TRtfDocument {
    std::vector<TRtfParagraph> Paragraphs;  // at least one
    std::string PlainText() const;          // paragraphs joined by '\n'
};

// Groups nested deeper than this share the state of the deepest one.
inline constexpr int kMaxRtfDepth = 256;

// The bytes start with "{\rtf" (after blanks).
bool IsRtf(std::string_view Bytes);
TRtfDocument ReadRtf(std::string_view Bytes);

}  // namespace rec
