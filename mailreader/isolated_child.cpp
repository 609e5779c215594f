/*
 * Forks a child to run a piece of work under resource limits and collects what it writes to a
 * pipe. The child sends records as a kind byte, a field count and length-prefixed fields, and adds
 * an end mark only when the work returned true. The parent gathers raw bytes until end of file,
 * the deadline or the size limit, then reaps the child, and only after that splits the bytes into
 * records. Success needs two signs to agree: exit status 0 and a complete list whose last record
 * is the end mark.
 */
#include "mailreader/isolated_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "mailreader/little_endian.h"

namespace rec::mail {

namespace {

constexpr uint8_t kEndKind = 0;
constexpr size_t kRecordHead = 5;  // kind, field count
constexpr size_t kFieldHead = 4;   // field length
constexpr int kChildFailed = 1;

// Lowest byte first whatever the machine's own order: 258 becomes 02 01 00 00.
void AppendLe32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A pipe may take only part of the bytes in one call, so the rest is offered again until none is
// left; a call broken off by a signal is repeated.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Runs before any other exit handler (the last one registered runs first), so
// a library's exit() in the child leaves the parent's handlers and buffers alone.
void ExitAtOnce(int status, void*) { _exit(status == 0 ? kChildFailed : status); }

// Bytes of address space this process maps now (0 when it cannot be told).
uint64_t MappedBytes() {
    int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    // The first number in statm is the total size in pages, so parsing stops at the first
    // character that is no digit: with 4096-byte pages, "2500 ..." gives 10240000 bytes.
    uint64_t pages = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + static_cast<uint64_t>(text[i] - '0');
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

[[noreturn]] void RunChild(const std::function<bool(TChildWriter&)>& work, const TChildLimits& limits, int fd) {
    // With SIGPIPE ignored, a write after the parent closed its end returns an error that Write
    // reports, instead of killing the child.
    signal(SIGPIPE, SIG_IGN);
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    // The cap is on what the child adds to what the parent had mapped.
    const uint64_t mapped = MappedBytes();
    // The second test keeps the sum below from wrapping round to a tiny limit.
    if (mapped > 0 && mapped < UINT64_MAX - limits.MemoryBytes) {
        rlimit memory{mapped + limits.MemoryBytes, mapped + limits.MemoryBytes};
        setrlimit(RLIMIT_AS, &memory);
    }
    // The soft limit sends SIGXCPU, the hard one a second later SIGKILL. Both count processor
    // time, so a child that merely sleeps is left to the parent's deadline.
    rlimit cpu{static_cast<rlim_t>(limits.Seconds), static_cast<rlim_t>(limits.Seconds) + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    on_exit(ExitAtOnce, nullptr);
    bool ok = false;
    try {
        TChildWriter writer(fd);
        ok = work(writer) && writer.Write(kEndKind, {});
    } catch (...) {
        ok = false;
    }
    // _exit skips the exit handlers and stdio buffers copied from the parent at the fork.
    _exit(ok ? 0 : kChildFailed);
}

// Waits for the child until the deadline, then kills it; true when it exited with 0.
bool ReapChild(pid_t pid, std::chrono::steady_clock::time_point deadline, bool* timedOut) {
    int status = 0;
    while (true) {
        // WNOHANG turns this into a poll, so a child that closed the pipe but keeps running still
        // meets the deadline.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (r < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            *timedOut = true;
            kill(pid, SIGKILL);
            // The killed child must still be waited for, or it would stay behind as a zombie.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        usleep(1000);
    }
}

}  // namespace

// Ok stays false after a failure, because the stream may then stop inside a record and later bytes
// would be read as part of it. Write(1, {"ab"}) sends 5 + 4 + 2 = 11 bytes.
bool TChildWriter::Write(uint8_t kind, std::initializer_list<std::string_view> fields) {
    if (!Ok) return false;
    std::string head;
    head.push_back(static_cast<char>(kind));
    AppendLe32(head, static_cast<uint32_t>(fields.size()));
    Ok = WriteAll(Fd, head);
    for (std::string_view field : fields) {
        if (!Ok) break;
        if (field.size() > UINT32_MAX) {
            Ok = false;
            break;
        }
        std::string length;
        AppendLe32(length, static_cast<uint32_t>(field.size()));
        Ok = WriteAll(Fd, length) && WriteAll(Fd, field);
    }
    return Ok;
}

std::vector<TChildRecord> ParseChildRecords(std::string_view bytes, bool* complete) {
    std::vector<TChildRecord> records;
    *complete = false;
    while (!bytes.empty()) {
        if (bytes.size() < kRecordHead) return records;
        TChildRecord record;
        record.Kind = static_cast<uint8_t>(bytes[0]);
        uint64_t count = LoadLe32(bytes.data() + 1);
        bytes.remove_prefix(kRecordHead);
        if (count > bytes.size() / kFieldHead) return records;  // each field needs its length at least
        for (uint64_t i = 0; i < count; ++i) {
            if (bytes.size() < kFieldHead) return records;
            uint64_t length = LoadLe32(bytes.data());
            bytes.remove_prefix(kFieldHead);
            if (length > bytes.size()) return records;
            record.Fields.emplace_back(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
        // Reached only when all fields arrived, so a record cut short is never listed.
        records.push_back(std::move(record));
    }
    *complete = true;
    return records;
}

std::string NumberField(uint64_t value) {
    std::string out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

std::optional<uint64_t> FieldNumber(std::string_view field) {
    if (field.size() != 8) return std::nullopt;
    return LoadLittleEndian(field.data(), 8);
}

TChildResult RunInChild(const std::function<bool(TChildWriter&)>& work, const TChildLimits& limits) {
    TChildResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return result;
    std::fflush(nullptr);  // nothing buffered is written twice
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (pid == 0) {
        close(fds[0]);
        // RunChild does not return, so the code below runs in the parent alone.
        RunChild(work, limits, fds[1]);
    }
    // If the parent kept this write end open, read would never report end of file.
    close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.Seconds);
    std::string bytes;
    bool timedOut = false;
    bool tooLarge = false;
    char buffer[65536];
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;  // time checked above
        // poll also wakes when the last write end closes; read then returns 0 and ends the loop.
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Checked before appending, so bytes never grows past MaxOutput.
        if (bytes.size() + static_cast<size_t>(n) > limits.MaxOutput) {
            tooLarge = true;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (timedOut || tooLarge) kill(pid, SIGKILL);
    const bool exitedCleanly = ReapChild(pid, deadline, &timedOut);
    bool complete = false;
    result.Records = ParseChildRecords(bytes, &complete);
    const bool ended = !result.Records.empty() && result.Records.back().Kind == kEndKind;
    if (ended) result.Records.pop_back();
    // A child killed for size or time has not exited cleanly either, so those causes are tested
    // before Failed.
    if (tooLarge) {
        result.End = TChildEnd::TooLarge;
    } else if (timedOut) {
        result.End = TChildEnd::TimedOut;
    } else if (!exitedCleanly) {
        result.End = TChildEnd::Failed;
    } else if (!complete || !ended) {
        // Work that calls _exit(0) itself lands here: that call skips ExitAtOnce, so the status is
        // 0 but the end mark is missing.
        result.End = TChildEnd::Malformed;
    } else {
        result.End = TChildEnd::Finished;
    }
    return result;
}

}  // namespace rec::mail
