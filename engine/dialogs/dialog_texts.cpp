#include "engine/dialogs/dialog_texts.h"

namespace rec {

std::string DialogText(std::string_view English) { return std::string(English); }

}  // namespace rec
