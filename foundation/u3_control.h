// The application control that a U3 host watches: a named shared-memory block
// (Name + "_MEM", 264 bytes) and a named event (Name + "_EVENT"). Both are
// POSIX objects of the current user (mode 0600); an object of that name that
// belongs to someone else is refused. The one that created them removes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rec {

inline constexpr size_t kAppControlSize = 264;
inline constexpr size_t kAppControlNameBytes = 128;
inline constexpr size_t kAppControlFlagOffset = 128;
inline constexpr size_t kAppControlPidOffset = 132;
inline constexpr size_t kAppControlMarkerOffset = 136;
// Five letters and the terminating zero.
inline constexpr char kAppControlMarker[6] = "U3CTL";

class TAppControl {
public:
    TAppControl() = default;
    ~TAppControl();
    TAppControl(const TAppControl&) = delete;
    TAppControl& operator=(const TAppControl&) = delete;

    // Creates (or opens, when it exists and is the user's) the block and the
    // event; with Owner the block gets the name, the running flag 1, the
    // process id and the marker. A failing step is shown in a plain message
    // box captioned "error" and answers False.
    bool Create(const std::string& Name, bool Owner);
    // Unmaps, closes, and unlinks what this object created.
    void Close();

    const uint8_t* Block() const { return FView; }

private:
    std::string FMemName, FEventName;
    uint8_t* FView = nullptr;
    void* FEvent = nullptr;  // sem_t*
    bool FCreatedMem = false;
    bool FCreatedEvent = false;
};

// The POSIX object name of a control part ("/" + Name + Suffix).
std::string AppControlObjectName(const std::string& Name, const char* Suffix);

}  // namespace rec
