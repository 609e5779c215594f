/*
 * Routes message boxes and the program halt through two replaceable handlers, both empty until
 * set. The Set functions move the old handler out and return it, so a caller can put it back
 * later.
 */
#include "foundation/message_box.h"

#include <cstdlib>

#include "foundation/debug_box.h"

namespace rec {

namespace {

// The static is built on first use, so registering works even during another file's static
// initialisation.
MessageBoxHandler& BoxHandler() {
    static MessageBoxHandler h;
    return h;
}

HaltHandler& HaltFn() {
    static HaltHandler h;
    return h;
}

// With nobody to ask, the answer that changes nothing: a question is never
// taken as a yes.
int DefaultButton(unsigned Flags) {
    // The mask drops the icon bits: MB_YESNO | MB_ICONQUESTION is 0x24, masked to 4, which gives
    // IDNO.
    switch (Flags & 0x0F) {
        case MB_OKCANCEL: return IDCANCEL;
        case MB_ABORTRETRYIGNORE: return IDABORT;
        case MB_YESNOCANCEL: return IDCANCEL;
        case MB_YESNO: return IDNO;
        case MB_RETRYCANCEL: return IDCANCEL;
        default: return IDOK;
    }
}

}  // namespace

int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) {
    if (BoxHandler()) return BoxHandler()(Text, Caption, Flags);
    DebugLog("MessageBox: " + Caption + (Caption.empty() ? "" : ": ") + Text, 1);
    return DefaultButton(Flags);
}

void ShowErrorDialog(const std::string& Text) { MessageBox(Text, "Error", MB_OK | MB_ICONERROR); }

void Halt(int ExitCode) {
    if (HaltFn()) {
        HaltFn()(ExitCode);
        // Keeps the [[noreturn]] promise when the handler comes back.
        throw EProgramHalted{ExitCode};
    }
    std::exit(ExitCode);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler Handler) {
    MessageBoxHandler old = std::move(BoxHandler());
    BoxHandler() = std::move(Handler);
    return old;
}

HaltHandler SetHaltHandler(HaltHandler Handler) {
    HaltHandler old = std::move(HaltFn());
    HaltFn() = std::move(Handler);
    return old;
}

}  // namespace rec
