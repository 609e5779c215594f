// The one point where the texts of the engine's dialogs (captions, labels,
// messages) pass on their way to the screen: through the current language.
#pragma once

#include <string>
#include <string_view>

#include "foundation/format.h"

namespace rec {

// The text to show for an English source text.
std::string DialogText(std::string_view English);

// Formats a dialog text; a translated pattern that does not fit its arguments
// falls back to the English one.
template <typename... A>
std::string DialogTextF(std::string_view English, const A&... Args) {
    return FormatUntrusted(DialogText(English), English, Args...);
}

}  // namespace rec
