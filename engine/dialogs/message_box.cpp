/*
 * Shows a message through the registered handler or falls back to the log.
 */
#include "engine/dialogs/message_box.h"

#include "foundation/debug_box.h"

namespace rec {

TMessageBoxHandler* MessageBoxHandler = nullptr;

int MessageBoxW(const std::string& Text, const std::string& Caption, unsigned Flags) {
    if (MessageBoxHandler) return MessageBoxHandler->Show(Text, Caption, Flags);
    DebugLog("MessageBox (no window): " + Caption + (Caption.empty() ? "" : ": ") + Text, 1);
    // The low four bits hold the buttons: 0x24, a question with Yes and No, masks to 0x04.
    return (Flags & 0x0F) == MB_YESNO ? IDNO : IDOK;
}

}  // namespace rec
