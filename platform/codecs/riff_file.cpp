/*
 * Writes nested RIFF chunks to a file descriptor whose sizes are not known in advance. CreateChunk
 * writes a header with size 0 and pushes it on FOpen, Write appends at FPos, and Ascend pops the
 * innermost chunk and fills in its size. Close ends the chunks still open, then releases the
 * descriptor.
 */
#include "platform/codecs/riff_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace rec::codecs {

TFourCC MakeFourCC(const std::string& Text) {
    TFourCC v = 0;
    // Runs from the last character down so that the first lands in the low byte: "fmt" is padded
    // to 0x20746D66, which PutLe32 writes in reading order.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(i < static_cast<int>(Text.size()) ? Text[i] : ' ');
    return v;
}

namespace {
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

// The result is lost here, so a caller that needs to know of a failed size write or close must
// call Close itself.
TRiffWriter::~TRiffWriter() { Close(); }

int TRiffWriter::Create(const std::string& FileName) {
    Attach(::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (FFd < 0) return errno ? errno : EIO;
    return 0;
}

// Takes over Fd, which Close will later close. Writing starts at offset 0 whatever the
// descriptor's own position.
void TRiffWriter::Attach(int Fd) {
    Close();
    FFd = Fd;
    FPos = 0;
    FOpen.clear();
}

bool TRiffWriter::WriteAt(uint64_t Offset, const void* Buffer, size_t Count) {
    const auto* p = static_cast<const uint8_t*>(Buffer);
    size_t done = 0;
    while (done < Count) {
        // pwrite may write less than asked, so the loop goes on from done.
        const ssize_t n = ::pwrite(FFd, p + done, Count - done, static_cast<off_t>(Offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int TRiffWriter::CreateChunk(TFourCC Id, TFourCC FormType) {
    if (FFd < 0) return EBADF;
    uint8_t head[12];
    PutLe32(head, Id);
    PutLe32(head + 4, 0);
    const size_t n = FormType ? 12 : 8;
    if (FormType) PutLe32(head + 8, FormType);
    if (!WriteAt(FPos, head, n)) return errno ? errno : EIO;
    FOpen.push_back({FPos + 4, FPos + n});
    FPos += n;
    return 0;
}

int64_t TRiffWriter::Write(const void* Buffer, int64_t Count) {
    if (FFd < 0 || FOpen.empty() || Count < 0) return -1;
    if (Count == 0) return 0;
    if (!WriteAt(FPos, Buffer, static_cast<size_t>(Count))) return -1;
    FPos += static_cast<uint64_t>(Count);
    return Count;
}

int TRiffWriter::Ascend() {
    if (FFd < 0 || FOpen.empty()) return EINVAL;
    const Open chunk = FOpen.back();
    // Popped before anything can fail, so that the loop in Close ends even when writes fail.
    FOpen.pop_back();
    // Counts all after the size field, including a form type. Five bytes in a chunk at 12 inside a
    // form at 0 give 25 - 20 = 5; the pad moves FPos to 26, so the form's size is 26 - 8 = 18.
    const uint64_t size = FPos - (chunk.SizeAt + 4);
    if (size > UINT32_MAX) return EFBIG;
    if (size % 2) {
        const uint8_t pad = 0;
        if (!WriteAt(FPos, &pad, 1)) return errno ? errno : EIO;
        ++FPos;
    }
    uint8_t field[4];
    PutLe32(field, static_cast<uint32_t>(size));
    return WriteAt(chunk.SizeAt, field, 4) ? 0 : (errno ? errno : EIO);
}

int TRiffWriter::Close() {
    if (FFd < 0) return 0;
    int result = 0;
    while (!FOpen.empty())
        if (const int r = Ascend(); r != 0 && result == 0) result = r;
    // The descriptor is closed even after a failed Ascend, and the first error is the one
    // returned.
    if (::close(FFd) != 0 && result == 0) result = errno;
    FFd = -1;
    return result;
}

}  // namespace rec::codecs
