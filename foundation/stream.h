// Byte streams: the class-library stream model the system's file formats are
// written against (read, write, seek; ReadBuffer/WriteBuffer raise on a short
// transfer). Files are opened with open(2); a file stream moves its bytes
// through one buffer, so records of many small fields cost few system calls.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace rec {

class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;

    // Transfers up to Count bytes; returns how many were transferred.
    virtual int64_t Read(void* Buffer, int64_t Count) = 0;
    virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
    // Returns the new position.
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
    virtual void SetSize(int64_t NewSize) = 0;

    // Raise EReadError / EWriteError unless all Count bytes moved.
    void ReadBuffer(void* Buffer, int64_t Count);
    void WriteBuffer(const void* Buffer, int64_t Count);

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
    virtual int64_t Size();
    // Hands written bytes that a stream still holds to the file; raises
    // EWriteError when they cannot be written. A writer calls it before it
    // reports success (the destructor writes what is left, but cannot report).
    virtual void Flush() {}
    // Bytes from the position to the end (0 when past it).
    int64_t Remaining();

    // Copies Count bytes from Source (all of it from its start when Count is 0).
    int64_t CopyFrom(TStream& Source, int64_t Count);
};

// File open modes, as the class library spells them.
enum TFileMode : unsigned {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmCreate = 0xFF00,
    // Our own: refuse to follow a symbolic link in the last component.
    fmNoFollow = 0x10000,
};

class TFileStream : public TStream {
public:
    // Raises EFOpenError (open modes) or EFCreateError (fmCreate).
    // fmCreate creates or truncates the file with the given permissions.
    TFileStream(const std::string& FileName, unsigned Mode, unsigned Permissions = 0644);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;
    int64_t Size() override;
    void Flush() override;

    const std::string& FileName() const { return FFileName; }

    static constexpr size_t BufferBytes = 64 * 1024;

private:
    // The buffer holds either bytes read ahead or bytes not yet written:
    //  Idle:    nothing held; the descriptor's offset is the stream's position.
    //  Reading: FBuf[0, FLen) are the file's bytes from FStart, the descriptor
    //           stands at FStart + FLen, the position is FStart + FPos.
    //  Writing: FBuf[0, FLen) go to the file at FStart, the descriptor stands at
    //           FStart, the position is FStart + FLen.
    enum class TMode { Idle, Reading, Writing };
    // Ends Reading or Writing: the descriptor then stands at the position.
    void Settle();
    // Writes what is held, forgets what was read ahead; the caller then places
    // the descriptor itself.
    void Release();
    int64_t RawRead(uint8_t* P, int64_t Count);
    bool RawWrite(const uint8_t* P, int64_t Count);

    std::string FFileName;
    int FHandle = -1;
    std::vector<uint8_t> FBuf;
    TMode FMode = TMode::Idle;
    int64_t FStart = 0;
    size_t FLen = 0;
    size_t FPos = 0;
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> Data) : FData(std::move(Data)) {}

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;

    const std::vector<uint8_t>& Data() const { return FData; }
    std::vector<uint8_t>& Data() { return FData; }

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

}  // namespace rec
