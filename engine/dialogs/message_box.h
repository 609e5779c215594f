// Message boxes of the engine. The engine calls MessageBoxW; the application
// registers the window that shows them, a test registers scripted answers.
// Without a handler the text is only logged and the answer is No (questions)
// or OK.
#pragma once

#include <string>

namespace rec {

// Buttons and icons (combined with |) and the answers, as the system numbers them.
enum : unsigned {
    MB_OK = 0x00,
    MB_YESNO = 0x04,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDYES = 6, IDNO = 7 };

class TMessageBoxHandler {
public:
    virtual ~TMessageBoxHandler() = default;
    virtual int Show(const std::string& Text, const std::string& Caption, unsigned Flags) = 0;
};

// Registered by the application (or a test); null until then.
extern TMessageBoxHandler* MessageBoxHandler;

int MessageBoxW(const std::string& Text, const std::string& Caption, unsigned Flags);

}  // namespace rec
