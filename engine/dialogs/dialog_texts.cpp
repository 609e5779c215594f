/*
 * Translates an English dialog text through TranslateText, which takes an owned string.
 */
#include "engine/dialogs/dialog_texts.h"

#include "foundation/translation.h"

namespace rec {

std::string DialogText(std::string_view English) { return TranslateText(std::string(English)); }

}  // namespace rec
