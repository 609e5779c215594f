// The program's one debug log: a list of lines shown in a small stay-on-top
// window and, when a log file is open, written to it line by line. Callers go
// through DebugLog / DebugLogTime, which filter by the global DebugLevel first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/format.h"

namespace rec {

enum class TPositions { poTopLeft = 0, poBottomLeft = 1, poTopRight = 2, poBottomRight = 3 };

// The window that shows the log. The Qt layer supplies the real one; without it
// the box keeps its state and shows nothing.
class IDebugBoxWindow {
public:
    virtual ~IDebugBoxWindow() = default;
    virtual void SetCaption(const std::string& Caption) = 0;
    virtual void SetBounds(int Left, int Top, int Width, int Height) = 0;
    virtual void SetVisible(bool Visible) = 0;
    // Appends a line and selects it so the list shows its end.
    virtual void AddLine(const std::string& Line) = 0;
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;
};

class TDebugBox {
public:
    explicit TDebugBox(std::unique_ptr<IDebugBoxWindow> Window = nullptr);
    ~TDebugBox();
    TDebugBox(const TDebugBox&) = delete;
    TDebugBox& operator=(const TDebugBox&) = delete;

    // Opens (truncating) the log file and writes the session header. Failures
    // leave the box running without a file and show the failure in the window.
    void OpenLogFile(const std::string& FileName);
    void Add(const std::string& Line);

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    TPositions Position() const { return FPosition; }
    void SetPosition(TPositions Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    int Width() const { return FWidth; }
    void SetWidth(int Value);
    int Height() const { return FHeight; }
    void SetHeight(int Value);

    bool TimeStamp = false;
    const std::string& FileName() const { return FFileName; }

    // Replaces the window (the Qt layer hands its view over once it exists).
    void SetWindow(std::unique_ptr<IDebugBoxWindow> Window);
    IDebugBoxWindow* Window() const { return FWindow.get(); }

    // Left and top of the window for the current position and size.
    void WindowOrigin(int& Left, int& Top) const;

private:
    void ApplyBounds();
    void CloseLogFile();
    void AddToWindow(const std::string& Line);
    bool WriteToFile(std::string_view Text);

    std::unique_ptr<IDebugBoxWindow> FWindow;
    TPositions FPosition = TPositions::poTopRight;
    bool FVisible = false;
    int FWidth = 250;
    int FHeight = 200;
    std::string FCaption = "Debug Box";
    std::string FFileName;
    int FLogFile = -1;
};

// The one box of the program; null until the start-up creates it.
extern TDebugBox* DebugBoxInstance;
// Highest message level that is still written (OFF 0, LOW 1, MEDIUM 2, HIGH 3, DISABLE 10).
extern int DebugLevel;

void DebugLog(std::string_view Msg, uint8_t Level);
// Adds "   " and the current time behind the message.
void DebugLogTime(std::string_view Msg, uint8_t Level);

// Formats and logs only when the level passes, so filtered lines cost a
// comparison. Arguments that do not fit the pattern never fail the caller: the
// line then holds the pattern and the arguments (FormatForLog).
template <typename... A>
void DebugLogF(uint8_t Level, std::string_view Pattern, const A&... Args) {
    if (DebugBoxInstance && Level <= DebugLevel) DebugLog(FormatForLog(Pattern, Args...), Level);
}
template <typename... A>
void DebugLogTimeF(uint8_t Level, std::string_view Pattern, const A&... Args) {
    if (DebugBoxInstance && Level <= DebugLevel) DebugLogTime(FormatForLog(Pattern, Args...), Level);
}

// The system's line for a caught exception: Origin + "EXCEPTION occured %s at address: %p".
// The address is that of the code that caught it.
[[gnu::noinline]] std::string ExceptionText(std::string_view Origin, const std::exception& E);
[[gnu::noinline]] void LogException(std::string_view Origin, const std::exception& E, uint8_t Level = 1);

// Time and date texts of the user's locale.
std::string LongTimeText();
std::string ShortDateText();

}  // namespace rec
