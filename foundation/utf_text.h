// UTF-8 (text in memory) to UTF-16 (names and records on disk) and the few
// code-point walks the helpers need; UTF-16LE bytes to UTF-8 is in
// foundation/text_encoding.h. Malformed input never fails: a
// byte sequence or surrogate that does not form a character becomes U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rec {

std::u16string Utf8ToUtf16(std::string_view Text);
// Code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view Text);

std::u32string Utf8ToCodePoints(std::string_view Text);
std::string CodePointsToUtf8(std::u32string_view Text);
void AppendUtf8(std::string& Out, char32_t CodePoint);

// The largest length <= MaxBytes at which Text can be cut without splitting a
// UTF-8 sequence.
size_t Utf8CutLength(std::string_view Text, size_t MaxBytes);

}  // namespace rec
