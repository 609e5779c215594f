// The text of an RTF document, for showing an RTF mail body: paragraphs,
// line breaks, tabs, hexadecimal and Unicode characters; destinations that
// hold no body text (font and colour tables, style sheets, pictures, objects,
// "\*" groups) are skipped. Formatting is not kept. One bounded pass over
// untrusted text: group nesting beyond kMaxRtfDepth is read as flat text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rec::mail {

inline constexpr size_t kMaxRtfDepth = 256;

// The body text in UTF-8 ("\n" between paragraphs). "\'hh" bytes are read in
// the document's ANSI code page ("\ansicpgN"; Windows-1252 when it names none
// or one that cannot be converted).
std::string RtfToText(std::string_view rtf);

// The text looks like an RTF document ("{\rtf").
bool IsRtfText(std::string_view text);

}  // namespace rec::mail
