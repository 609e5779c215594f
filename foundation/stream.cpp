/*
 * Implements file and memory streams over one read, write and seek interface, with exact-count
 * transfers and copying built on top. The file stream keeps a single buffer that holds either
 * bytes read ahead or bytes waiting to be written, and FMode tells which. FStart is the file
 * offset where the buffer begins, so the caller's position is FStart plus FPos when reading, plus
 * FLen when writing, and FStart alone when idle. A change of direction goes through Settle, which
 * brings descriptor and position together again. Waiting bytes reach the file on a flush, at the
 * latest in the destructor.
 */
#include "foundation/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rec {

// A short read throws, but the bytes that did arrive have been consumed and the position has
// moved.
void TStream::ReadBuffer(void* Buffer, int64_t Count) {
    if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
    if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
}

// Works for any seekable stream by going to the end and back, so the position changes for a
// moment.
int64_t TStream::Size() {
    const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

int64_t TStream::Remaining() {
    const int64_t pos = Position();
    const int64_t size = Size();
    // A position past the end gives 0, not a negative count.
    return size > pos ? size - pos : 0;
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
    // Zero means the whole source from its beginning; any other count starts at the source's
    // current position.
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    // Copies in pieces of at most 1 MiB, so 2.5 MiB takes three rounds. If the source ends early,
    // ReadBuffer throws after the earlier pieces have already been written.
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(Count, 1 << 20)));
    int64_t left = Count;
    while (left > 0) {
        const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(buf.size()));
        Source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        left -= n;
    }
    return Count;
}

TFileStream::TFileStream(const std::string& FileName, unsigned Mode, unsigned Permissions)
    : FFileName(FileName) {
    // Keeps the descriptor from being inherited by programs this process starts.
    int flags = O_CLOEXEC;
    if (Mode & fmNoFollow) flags |= O_NOFOLLOW;
    const unsigned base = Mode & 0xFFFF;
    if (base == fmCreate) {
        // An existing file is emptied. Permissions apply only to a newly made file and are reduced
        // by the umask.
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        FHandle = ::open(FileName.c_str(), flags, Permissions);
        if (FHandle < 0)
            throw EFCreateError("Cannot create file \"" + FileName + "\". " + std::strerror(errno));
        return;
    }
    switch (base & 0x3) {
        case fmOpenWrite: flags |= O_WRONLY; break;
        case fmOpenReadWrite: flags |= O_RDWR; break;
        default: flags |= O_RDONLY; break;
    }
    FHandle = ::open(FileName.c_str(), flags);
    if (FHandle < 0)
        throw EFOpenError("Cannot open file \"" + FileName + "\". " + std::strerror(errno));
    struct stat st {};
    // Opening a directory read-only succeeds on Linux, so it has to be refused here. The
    // descriptor is closed by hand because a constructor that throws never reaches the destructor.
    if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        throw EFOpenError("Cannot open file \"" + FileName + "\". " + std::strerror(EISDIR));
    }
}

TFileStream::~TFileStream() {
    if (FHandle < 0) return;
    try {
        // A destructor must not throw, so an EStreamError from this last write is dropped. Callers
        // who need to know the outcome call Flush themselves first.
        Flush();
    } catch (const EStreamError&) {
    }
    ::close(FHandle);
}

// The system may deliver fewer bytes than asked, so it repeats until Count is reached. A signal
// interruption is retried; end of file or another error stops it with the bytes read so far.
int64_t TFileStream::RawRead(uint8_t* P, int64_t Count) {
    int64_t done = 0;
    while (done < Count) {
        const ssize_t n = ::read(FHandle, P + done, static_cast<size_t>(Count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

bool TFileStream::RawWrite(const uint8_t* P, int64_t Count) {
    int64_t done = 0;
    while (done < Count) {
        const ssize_t n = ::write(FHandle, P + done, static_cast<size_t>(Count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done == Count;
}

void TFileStream::Flush() {
    if (FMode != TMode::Writing) return;
    // Whatever happens, the held bytes are given up once: a failed write is
    // reported here and not again by the destructor.
    const bool ok = RawWrite(FBuf.data(), static_cast<int64_t>(FLen));
    const int64_t pos = FStart + static_cast<int64_t>(FLen);
    FMode = TMode::Idle;
    FLen = FPos = 0;
    FStart = pos;
    // A partial write leaves the descriptor inside the held range, while FStart already stands
    // behind it. With FStart at 100 and 50 bytes held, both must end up at 150.
    if (!ok) {
        ::lseek(FHandle, pos, SEEK_SET);
        throw EWriteError("Stream write error on \"" + FFileName + "\"");
    }
}

void TFileStream::Settle() {
    if (FMode == TMode::Writing) {
        Flush();
    } else if (FMode == TMode::Reading) {
        // The descriptor is ahead of the caller by the unread part of the buffer. After reading
        // ahead 1000 bytes from offset 0 and using 10, it goes back from 1000 to 10, or the next
        // write would land in the wrong place.
        const int64_t pos = FStart + static_cast<int64_t>(FPos);
        FMode = TMode::Idle;
        FLen = FPos = 0;
        FStart = pos;
        if (::lseek(FHandle, pos, SEEK_SET) < 0) throw EStreamError("Stream seek error on \"" + FFileName + "\"");
    }
}

// Drops read-ahead bytes without moving the descriptor or correcting FStart, so the caller must
// seek and set FStart straight afterwards, as Seek does.
void TFileStream::Release() {
    if (FMode == TMode::Writing) Flush();
    FMode = TMode::Idle;
    FLen = FPos = 0;
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    if (FMode == TMode::Writing) Settle();
    auto* p = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    if (FMode == TMode::Reading) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(Count, static_cast<int64_t>(FLen - FPos)));
        std::memcpy(p, FBuf.data() + FPos, n);
        FPos += n;
        done = static_cast<int64_t>(n);
        if (done == Count) return done;
        // The buffer is used up: the descriptor stands at the position.
        FStart += static_cast<int64_t>(FLen);
        FMode = TMode::Idle;
        FLen = FPos = 0;
    }
    const int64_t left = Count - done;
    // Large requests go straight into the caller's memory. The stream is idle here, with the
    // descriptor at FStart.
    if (left >= static_cast<int64_t>(BufferBytes)) {
        const int64_t n = RawRead(p + done, left);
        FStart += n;
        return done + n;
    }
    FBuf.resize(BufferBytes);
    // Fills the whole buffer although fewer bytes are wanted. If 30 are asked for and 10 were
    // left, 20 come from the new buffer and FPos becomes 20, while FStart stays at the buffer's
    // beginning.
    const int64_t got = RawRead(FBuf.data(), static_cast<int64_t>(BufferBytes));
    const size_t n = static_cast<size_t>(std::min(got, left));
    std::memcpy(p + done, FBuf.data(), n);
    // At end of file the stream stays idle and the result is only what the old buffer gave.
    if (got > 0) {
        FMode = TMode::Reading;
        FLen = static_cast<size_t>(got);
        FPos = n;
    }
    return done + static_cast<int64_t>(n);
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    if (FMode == TMode::Reading) Settle();
    const auto* p = static_cast<const uint8_t*>(Buffer);
    // Held bytes go out first when the new ones would not fit. This also keeps the order for the
    // direct write below: with anything held, a count of BufferBytes or more always exceeds the
    // limit.
    if (FMode == TMode::Writing && FLen + static_cast<uint64_t>(Count) > BufferBytes) Flush();
    if (static_cast<uint64_t>(Count) >= BufferBytes) {
        if (!RawWrite(p, Count)) {
            // It is unknown how much was written, so the descriptor is asked where it stopped.
            FStart = ::lseek(FHandle, 0, SEEK_CUR);
            throw EWriteError("Stream write error on \"" + FFileName + "\"");
        }
        FStart += Count;
        return Count;
    }
    if (FMode == TMode::Idle) {
        FBuf.resize(BufferBytes);
        FMode = TMode::Writing;
        FLen = 0;
    }
    std::memcpy(FBuf.data() + FLen, p, static_cast<size_t>(Count));
    FLen += static_cast<size_t>(Count);
    return Count;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    const int64_t pos = FStart + static_cast<int64_t>(FMode == TMode::Reading   ? FPos
                                                      : FMode == TMode::Writing ? FLen
                                                                                : 0);
    // Asking for the position leaves the buffer alone, so it costs no flush and no system call.
    if (Origin == TSeekOrigin::soCurrent && Offset == 0) return pos;
    if (Origin != TSeekOrigin::soEnd) {
        const int64_t target = Origin == TSeekOrigin::soBeginning ? Offset : pos + Offset;
        // Within the read-ahead bytes only FPos moves. The end of the buffer is allowed too: the
        // next Read copies nothing from it and refills.
        if (FMode == TMode::Reading && target >= FStart && target <= FStart + static_cast<int64_t>(FLen)) {
            FPos = static_cast<size_t>(target - FStart);
            return target;
        }
        if (FMode == TMode::Writing && target == pos) return pos;
        Release();
        const off_t r = ::lseek(FHandle, target, SEEK_SET);
        if (r < 0) throw EStreamError("Stream seek error on \"" + FFileName + "\"");
        return FStart = r;
    }
    // Held bytes must be written before the end is looked up, since they may lengthen the file.
    Release();
    const off_t r = ::lseek(FHandle, Offset, SEEK_END);
    if (r < 0) throw EStreamError("Stream seek error on \"" + FFileName + "\"");
    return FStart = r;
}

int64_t TFileStream::Size() {
    struct stat st {};
    if (::fstat(FHandle, &st) != 0) throw EStreamError("Stream size error on \"" + FFileName + "\"");
    // Held bytes may reach past the file on disk: 100 bytes there, FStart at 90 and 30 held give
    // 120.
    const int64_t held = FMode == TMode::Writing ? FStart + static_cast<int64_t>(FLen) : 0;
    return std::max<int64_t>(st.st_size, held);
}

void TFileStream::SetSize(int64_t NewSize) {
    // Without this, held bytes could be written after the cut and lengthen the file again, or
    // removed bytes could still be read from the buffer. The position is kept, even past the new
    // end.
    Settle();
    if (::ftruncate(FHandle, NewSize) != 0) throw EStreamError("Stream size error on \"" + FFileName + "\"");
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
    const int64_t size = static_cast<int64_t>(FData.size());
    // Seek may have left the position past the end; that reads as end of data.
    if (Count <= 0 || FPosition >= size) return 0;
    const int64_t n = std::min(Count, size - FPosition);
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    const auto end = static_cast<size_t>(FPosition + Count);
    // Writing past the end fills the gap with zeros: size 4, position 10 and 2 bytes give size 12,
    // with bytes 4 to 9 zero.
    if (end > FData.size()) FData.resize(end);
    std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition += Count;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    const int64_t base = Origin == TSeekOrigin::soBeginning ? 0
                         : Origin == TSeekOrigin::soCurrent ? FPosition
                                                            : static_cast<int64_t>(FData.size());
    const int64_t pos = base + Offset;
    // Only positions before the start are refused, leaving the old one in place. One past the end
    // is accepted, and the data grows only when something is written.
    if (pos < 0) throw EStreamError("Stream seek error");
    FPosition = pos;
    return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
    if (NewSize < 0) throw EStreamError("Stream size error");
    FData.resize(static_cast<size_t>(NewSize));
    // Unlike the file stream, shrinking pulls the position back to the new end.
    FPosition = std::min<int64_t>(FPosition, NewSize);
}

}  // namespace rec
