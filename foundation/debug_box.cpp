/*
 * Sends debug lines to an optional window and an optional log file. DebugLog and its relatives
 * filter by level and pass the text to the global TDebugBox, whose Add writes to the window first
 * and the file second. Failures of the file are reported as a line in the window instead of
 * reaching the caller. Caption, position, size and visibility are kept in the box itself, so they
 * can be set before a window exists and are applied when one arrives.
 */
#include "foundation/debug_box.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdexcept>
#include <unistd.h>

#include "platform/os/file_system.h"

namespace rec {

// While this is null, DebugLog, DebugLogTime and LogException do nothing.
TDebugBox* DebugBoxInstance = nullptr;
// The highest level still logged: at 3, a message of level 3 passes and one of level 4 is dropped.
int DebugLevel = 3;

namespace {

std::string TimeText(const char* fmt) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
    return std::string(buf, n);
}

}  // namespace

std::string LongTimeText() { return TimeText("%X"); }
std::string ShortDateText() { return TimeText("%x"); }

std::string ExceptionText(std::string_view Origin, const std::exception& E) {
    // The address is the place this function returns to, not the place where the exception was
    // thrown.
    return std::string(Origin) + Format("EXCEPTION occured %s at address: %p", E.what(), __builtin_return_address(0));
}

void LogException(std::string_view Origin, const std::exception& E, uint8_t Level) {
    // DebugLog tests the same condition again; testing it here avoids building text that would be
    // dropped.
    if (DebugBoxInstance && Level <= DebugLevel) DebugLog(ExceptionText(Origin, E), Level);
}

TDebugBox::TDebugBox(std::unique_ptr<IDebugBoxWindow> Window) : FWindow(std::move(Window)) {
    if (FWindow) {
        FWindow->SetCaption(FCaption);
        FWindow->SetVisible(false);
    }
}

TDebugBox::~TDebugBox() {
    if (FLogFile >= 0 && ::close(FLogFile) != 0) {
        FLogFile = -1;
        FFileName.clear();
        AddToWindow(Format("EXCEPTION occured closing debug output file: %s at address: %p (TDebugbox.Destroy)",
                           std::strerror(errno), __builtin_return_address(0)));
    }
    // Another box may have been installed meanwhile, and that one must stay reachable.
    if (DebugBoxInstance == this) DebugBoxInstance = nullptr;
}

void TDebugBox::SetWindow(std::unique_ptr<IDebugBoxWindow> Window) {
    FWindow = std::move(Window);
    if (!FWindow) return;
    FWindow->SetCaption(FCaption);
    // Goes through the method rather than the window so that the stored bounds are applied as
    // well.
    if (FVisible) SetVisible(true);
}

void TDebugBox::CloseLogFile() {
    if (FLogFile >= 0) ::close(FLogFile);
    FLogFile = -1;
    FFileName.clear();
}

bool TDebugBox::WriteToFile(std::string_view Text) { return os::WriteAll(FLogFile, Text.data(), Text.size()); }

namespace {

// Opens the log for writing, truncated, readable by its owner only: a file that
// already existed is narrowed to 0600 as well. Only a regular file is a log: a
// FIFO (even one with a reader) or a device planted under the name is refused
// (EINVAL) and never stalls the start-up. -1 with errno set by the step that
// failed.
int OpenPrivateLog(const std::string& FileName) {
    // Never follow a link planted where the log goes; the log is the user's own.
    // Truncated only once it is known to be a regular file.
    const int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    // O_NONBLOCK makes opening a FIFO that has no reader fail at once instead of waiting for one.
    if (fd < 0) return -1;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        // fstat succeeded, so errno has to be set by hand for the caller's message.
        errno = EINVAL;
        ok = false;
    }
    // The mode given to open affects just a newly created file, hence fchmod. The chain stops at
    // the first failure, which leaves errno from that step, and the old contents are cut only
    // after the mode is right.
    ok = ok && ((st.st_mode & 07777) == 0600 || ::fchmod(fd, 0600) == 0) && ::ftruncate(fd, 0) == 0;
    // Non-blocking mode was wanted for the open alone; the other flags are kept.
    const int flags = ok ? ::fcntl(fd, F_GETFL) : -1;
    if (!ok || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        // close may overwrite errno.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

}  // namespace

void TDebugBox::OpenLogFile(const std::string& FileName) {
    // An empty name leaves a log that is already open untouched.
    if (FileName.empty()) return;
    CloseLogFile();
    const int fd = OpenPrivateLog(FileName);
    int err = errno;  // the open's own reason, before anything else can change it
    if (fd >= 0) {
        FLogFile = fd;
        FFileName = FileName;
        const std::string header = "\n" + std::string(20, '-') + " NEW SESSION " + std::string(20, '-') + "\n" +
                                   ShortDateText() + " - " + LongTimeText() + "\n" + std::string(60, '-') + "\n";
        if (WriteToFile(header)) return;
        err = errno;
    }
    CloseLogFile();
    AddToWindow(Format("EXCEPTION occured creating debug output file: %s at address: %p (TDebugbox.Create)",
                       std::strerror(err), __builtin_return_address(0)));
}

void TDebugBox::AddToWindow(const std::string& Line) {
    if (!FWindow) return;
    try {
        FWindow->AddLine(Line);
    } catch (...) {
        // The window must never fail the caller.
    }
}

// A failed write closes the log, so the error is reported once and later lines go to the window
// alone.
void TDebugBox::Add(const std::string& Line) {
    const std::string text = TimeStamp ? LongTimeText() + " - " + Line : Line;
    AddToWindow(text);
    if (FLogFile < 0) return;
    if (!WriteToFile(text + "\n")) {
        // Taken before CloseLogFile, whose close could change errno.
        const std::string reason = std::strerror(errno);
        CloseLogFile();
        AddToWindow(Format("EXCEPTION occured writing debug output: %s at address: %p (TDebugbox.Add)", reason,
                           __builtin_return_address(0)));
    }
}

void TDebugBox::WindowOrigin(int& Left, int& Top) const {
    const int sw = FWindow ? FWindow->ScreenWidth() : 0;
    const int sh = FWindow ? FWindow->ScreenHeight() : 0;
    const bool right = FPosition == TPositions::poTopRight || FPosition == TPositions::poBottomRight;
    const bool bottom = FPosition == TPositions::poBottomLeft || FPosition == TPositions::poBottomRight;
    // On a screen 1920 wide, a box of width 400 at the right starts at 1520. Without a window the
    // screen size counts as 0, which gives -400.
    Left = right ? sw - FWidth : 0;
    Top = bottom ? sh - FHeight : 0;
}

void TDebugBox::ApplyBounds() {
    if (!FWindow) return;
    int left = 0, top = 0;
    WindowOrigin(left, top);
    FWindow->SetBounds(left, top, FWidth, FHeight);
}

void TDebugBox::SetCaption(const std::string& Value) {
    FCaption = Value;
    if (FWindow) FWindow->SetCaption(Value);
}

void TDebugBox::SetPosition(TPositions Value) {
    FPosition = Value;
    ApplyBounds();
}

void TDebugBox::SetWidth(int Value) {
    FWidth = Value;
    ApplyBounds();
}

void TDebugBox::SetHeight(int Value) {
    FHeight = Value;
    ApplyBounds();
}

void TDebugBox::SetVisible(bool Value) {
    // Stored before the window is looked at, so that SetWindow can show a window supplied later.
    FVisible = Value;
    if (!FWindow) return;
    // Hides the window first, so it is moved unseen and appears at its final place.
    FWindow->SetVisible(false);
    if (Value) {
        ApplyBounds();
        FWindow->SetVisible(true);
    }
}

void DebugLog(std::string_view Msg, uint8_t Level) {
    if (DebugBoxInstance && Level <= DebugLevel) DebugBoxInstance->Add(std::string(Msg));
}

void DebugLogTime(std::string_view Msg, uint8_t Level) {
    // With TimeStamp set, Add also puts the time in front, so such a line carries it twice.
    if (DebugBoxInstance && Level <= DebugLevel) DebugBoxInstance->Add(std::string(Msg) + "   " + LongTimeText());
}

}  // namespace rec
