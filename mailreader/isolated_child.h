// Work on damaged input that a library may crash, exit or run away on, done in
// a forked child process: the child runs with a memory and a time cap and hands
// its results back through a pipe as records of length-prefixed fields, which
// the parent reads with a bound and checks before it uses any of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rec::mail {

// Whether this build runs with AddressSanitizer (which catches reads and
// writes outside a buffer and ends the process there).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizerBuild = true;
#else
inline constexpr bool kAddressSanitizerBuild = false;
#endif
#else
inline constexpr bool kAddressSanitizerBuild = false;
#endif

struct TChildLimits {
    // Address space the child may map beyond what it inherited from the
    // parent (which may already map far more, as AddressSanitizer does).
    uint64_t MemoryBytes = uint64_t{1} << 30;
    // Wall-clock time after which the child is killed.
    int Seconds = 60;
    // Most bytes read from the child; more ends it as a failure.
    size_t MaxOutput = size_t{512} << 20;
};

// Kind 0 is the end mark that RunInChild writes after the work; the work's
// records use other kinds.
struct TChildRecord {
    uint8_t Kind = 0;
    std::vector<std::string> Fields;
};

// The child's end of the pipe.
class TChildWriter {
public:
    explicit TChildWriter(int fd) : Fd(fd) {}
    // Writes one record; false once a write has failed.
    bool Write(uint8_t kind, std::initializer_list<std::string_view> fields);

private:
    int Fd;
    bool Ok = true;
};

enum class TChildEnd {
    Finished,   // the work returned true and the child exited normally
    Failed,     // the work returned false, or the child exited otherwise or died
    TimedOut,   // killed after TChildLimits::Seconds
    TooLarge,   // killed after more than TChildLimits::MaxOutput bytes
    Malformed,  // the output was no sequence of complete records
    NotStarted  // no pipe or no process
};

struct TChildResult {
    TChildEnd End = TChildEnd::NotStarted;
    // The complete records received, in order (also when the child failed).
    std::vector<TChildRecord> Records;
};

// Runs work in a child process (which ends with _exit, whatever the work or a
// library does) and collects what it wrote.
TChildResult RunInChild(const std::function<bool(TChildWriter&)>& work, const TChildLimits& limits = {});

// Splits bytes into records; a record cut short or with a field longer than
// what is left ends the list, and complete is set false.
std::vector<TChildRecord> ParseChildRecords(std::string_view bytes, bool* complete);

// A number as a field of 8 bytes, and back (nothing unless exactly 8 bytes).
std::string NumberField(uint64_t value);
std::optional<uint64_t> FieldNumber(std::string_view field);

}  // namespace rec::mail
