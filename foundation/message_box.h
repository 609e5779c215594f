// Message boxes and the program halt, as the non-UI code calls them. The
// application registers the windowed implementation; tests register one that
// records what was asked and answers from a script. Without a handler a message
// box is logged and answers the choice that changes nothing (No, Cancel, Abort).
#pragma once

#include <functional>
#include <string>

namespace rec {

// Buttons (low nibble) and icons, with the system's values.
enum : unsigned {
    MB_OK = 0x00,
    MB_OKCANCEL = 0x01,
    MB_ABORTRETRYIGNORE = 0x02,
    MB_YESNOCANCEL = 0x03,
    MB_YESNO = 0x04,
    MB_RETRYCANCEL = 0x05,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};

// Results, with the system's values.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

using MessageBoxHandler = std::function<int(const std::string& Text, const std::string& Caption, unsigned Flags)>;
using HaltHandler = std::function<void(int ExitCode)>;

// Shows a message box and returns the button pressed.
int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags);
// The class library's error dialog: an error icon and the OK button.
void ShowErrorDialog(const std::string& Text);
// Ends the program at once. With a test handler that returns, Halt throws
// EProgramHalted so the caller's path stops there too.
[[noreturn]] void Halt(int ExitCode);

struct EProgramHalted {
    int ExitCode;
};

// Each returns the handler it replaces.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler Handler);
HaltHandler SetHaltHandler(HaltHandler Handler);

}  // namespace rec
