// The signature scan: finds files by their content in raw sectors fed one at a
// time, by a device scan (the finds go into a new raw drive) or by a lost-data
// search of a mounted drive (the finds go below its "Other Lost"). Each sector
// is matched against the file-signature database and, when the options ask
// for it, walked by the MPEG audio and video scanners. A find is a raw file
// named after its sector and extension, in a folder named after its
// extension. At the end ZIP and compound-file finds are sorted into their
// Office types.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/raw/raw_drive.h"

namespace rec {

class TDevice;
class TFileEndFinder;
class TFileSig;
class TFileSigDataBase;

// Who found the open file: its end is decided by the next find of any kind,
// but only the scanner that opened a stream ends it at the stream's end.
enum class TRawFinder : uint8_t { Signature, MpegAudio, MpegVideo };

class TRawAnalyser {
public:
    TRawAnalyser();
    ~TRawAnalyser();
    TRawAnalyser(const TRawAnalyser&) = delete;
    TRawAnalyser& operator=(const TRawAnalyser&) = delete;

    // Device scan: the finds go into a new raw drive over the whole device.
    void AnalyseSecStart(TDevice* ADevice);
    // Lost-data search of a mounted drive: the finds go into type folders below
    // ATargetDir (the callers pass the drive's "Other Lost").
    void AnalyseSecStart(TCustomDrive* ADrive, TCustomDirectory* ATargetDir);
    // Analyses sector Sector, whose bytes begin at Buffer; BufSize bytes are
    // available from there (at least one sector; the rest is look-ahead).
    // Sectors come in ascending order, numbered as the drive's ReadSec counts.
    void AnalyseSec(TDevice* ADevice, uint64_t Sector, const uint8_t* Buffer, uint32_t BufSize);
    // The same with the database's answer for the sector already known (Sig
    // null: no signature starts there), for scans that match sectors ahead.
    void AnalyseSecMatched(uint64_t Sector, const uint8_t* Buffer, uint32_t BufSize, const TFileSig* Sig,
                           int32_t SigSize);
    // End of the feeding: the open file's end, the Office detection, the type
    // descriptions and, for a device scan with AddDrive, the raw drive named
    // and handed to OnAddDrive (kept in FoundDrive without one). A device scan
    // without finds frees its raw drive.
    void AnalyseSecStop(bool AddDrive);

    void detectOfficeFiles();
    void addFileTypeInfo();

    // The database the sectors are matched against; the main window's at start.
    TFileSigDataBase* SigDB = nullptr;
    // Takes the raw drive of a device scan at its end.
    std::function<void(std::unique_ptr<TCustomDrive>)> OnAddDrive;
    // The raw drive of a device scan, until it is handed over or freed.
    std::unique_ptr<TRawdrive> FoundDrive;

    TRawFile* OpenFile = nullptr;
    TRawFinder OpenFinder = TRawFinder::Signature;
    // The open file's end is known (its size rule gave it, or a scanner or the
    // next find decided it). Kept apart from the size, which the lost-file
    // size options may raise.
    bool OpenEndKnown = false;
    // The length the open file's size field gave; 0 when it had none.
    uint64_t OpenFieldSize = 0;
    uint32_t MpegFileCount = 0;
    uint64_t LastSector = 0;
    bool InAviOrMpg = false;
    // The first sector after the last AVI or MPG find, when its size rule
    // gave its end; all ones while the end is not known. Pictures and MPEG
    // streams are passed over only inside the video.
    uint64_t VideoEnd = ~uint64_t{0};
    // Walks the open file's bytes when its type marks its end (JPEG, PNG,
    // GIF, PDF, MP3 with a tag); none for other files.
    std::unique_ptr<TFileEndFinder> EndFinder;
    std::vector<uint8_t> WorkBuffer;
    uint32_t AudioFrameCount = 0;
    int32_t AudioCarry = 0;
    uint32_t VideoPesCount = 0;
    int32_t VideoCarry = 0;
    uint8_t VideoState = 0;
    bool VideoIsMpeg2 = false;
    // PES packet headers the pack look-ahead has read: each once while its
    // sector lies ahead, so the look-ahead costs time in proportion to the stream.
    uint64_t PacketsExamined = 0;
    uint32_t DrivesAdded = 0;
    uint64_t DirCount = 0;
    uint64_t FileCount = 0;
    TDevice* Device = nullptr;
    TCustomDrive* Drive = nullptr;
    TCustomDirectory* TargetDir = nullptr;

    // The MPEG scanners over one sector (positions below the smaller of
    // BufSize and the sector size; look-ahead reads stay below BufSize).
    void ScanMpegAudio(uint64_t Sector, const uint8_t* Buffer, uint32_t BufSize);
    void ScanMpegVideo(uint64_t Sector, const uint8_t* Buffer, uint32_t BufSize);

private:
    // Where the walk from a PES packet (by its byte position on the medium)
    // leads: a pack start at Reach, bytes that are no packet (Dead), or the
    // end of the look-ahead it had (Open, Reach the first packet it could
    // not read).
    struct TPacketChain {
        enum TKind : uint8_t { Pack, Dead, Open };
        uint64_t Reach;
        TKind Kind;
    };
    // The pack look-ahead from position From of the sector's buffer: True
    // with the byte position of the next pack start on the medium when one
    // or more PES packets lead there inside the buffer.
    bool PacksAhead(uint64_t Sector, const uint8_t* Buffer, uint32_t BufSize, int64_t From, uint64_t& Next);
    std::map<uint64_t, TPacketChain> PacketChains;
    std::vector<uint64_t> PacketPath;

    void Reset();
    uint32_t SectorBytes() const;
    // A new find at Sector: ends the open file whose end is not known yet
    // where the new one begins, and makes the new one the open file.
    TRawFile* NewFind(uint64_t Sector, const std::string& Extension, TRawFinder Finder);
    // Ends the open file with Size bytes (through the lost-file size rule).
    void EndOpenFile(uint64_t Size);
    // The open file's length when it cannot reach beyond Limit bytes: where
    // its format marks its end within them, else Limit.
    uint64_t OpenFileEndAt(uint64_t Limit) const;
    // Gives the end walker the bytes of this sector and its look-ahead that
    // it has not seen; ends the open file where the walk found its end.
    void FeedEndFinder(uint64_t Sector, const uint8_t* Buffer, uint32_t BufSize);
    bool OwnsOpenFile(TRawFinder Finder) const { return OpenFile && OpenFinder == Finder && !OpenEndKnown; }
    // The Office type a ZIP or compound-file find holds ("" for none); a ZIP
    // find takes the archive's length and its condition from the archive.
    std::string ExamineZip(TRawFile& F);
    // Removes the finds that start inside an archive whose length the ZIP
    // phase learnt (a member's header or a stored picture at a sector start).
    void DropFindsInsideArchives();
    struct TSectorSpan {
        uint64_t First, End;  // the archive's first sector and the sector after it
    };
    std::vector<TSectorSpan> ArchiveSpans;
    std::string ExamineMof(TRawFile& F);
    bool InsideVideo(uint64_t Sector) const { return InAviOrMpg && Sector < VideoEnd; }
};

// One MPEG audio frame header (4 bytes): True with the frame's length when
// the header is valid and the frame at least 32 bytes long.
bool IsMpegAudioFrame(const uint8_t* Header, uint16_t& FrameLength);
// The Count bytes equal the low Count bytes of Value, most significant first.
bool MatchBigEndian(const uint8_t* Bytes, uint32_t Value, int Count);
uint32_t ReadBigEndian(const uint8_t* Bytes, int Count);

// The file name an ID3 version-1 title gives: the 30 bytes as Windows-1252
// text, blanks and control characters trimmed, characters a file name cannot
// hold replaced, cleaned as one path component, ".MP3" added; "" when no
// title is left.
std::string Id3TitleFileName(const uint8_t* Title30);

}  // namespace rec
