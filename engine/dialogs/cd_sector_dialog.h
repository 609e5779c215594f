// The choice of the sector range a CD/DVD lost-data search covers: one of the
// disc's data tracks, and a start and end sector inside it, set with track
// bars or spin edits, with the size of the range shown. The rules live here;
// the window shows the state (ShowState) and reports its controls' changes
// to the handlers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rec {

class TSecDlgCD {
public:
    static constexpr int TrackBarMax = 100;

    struct TTrack {
        std::string Name;
        uint32_t Extent = 0;   // first sector
        uint32_t Sectors = 0;  // length in sectors
    };

    virtual ~TSecDlgCD() = default;

    // The drive's calls.
    void ClearTracks();
    void AddTrack(const std::string& Name, uint32_t Extent, uint32_t Sectors);
    // Selects the line when it exists and shows its range.
    void SelectTrack(int Index);
    // Modal; True when closed with OK.
    bool Execute();
    int64_t GetStart() const { return StartValue; }
    int64_t GetEnd() const { return EndValue; }

    // The window's handlers.
    void StartSpinChanged(const std::string& Text) { SpinChanged(true, Text); }
    void EndSpinChanged(const std::string& Text) { SpinChanged(false, Text); }
    // True when the bar may move to Position (which may snap to an end of
    // the scale); otherwise the bar is back at its last accepted position.
    bool StartTrackBarChanging(int Position) { return BarChanging(true, Position); }
    bool EndTrackBarChanging(int Position) { return BarChanging(false, Position); }
    void TrackListChanged(int Index);
    void FormActivate();

    uint32_t TotalSec = 0;
    uint16_t SectorSize = 2048;
    uint32_t TrackStart = 0, TrackEnd = 0;
    int64_t LastStart = 0, LastEnd = 0;
    int LastStartPosition = 0, LastEndPosition = TrackBarMax / 2;

    // What the window shows.
    std::vector<TTrack> Tracks;
    int Selected = -1;
    bool TracksEnabled = false;
    int64_t StartValue = 0, EndValue = 0;  // the spin edits; both range over TrackStart..TrackEnd
    int StartPosition = 0, EndPosition = TrackBarMax / 2;
    std::string StartCaption = "Start sector", EndCaption = "End sector";
    std::string SizeText;

protected:
    // Shows the dialog; True for OK.
    virtual bool ShowModal() = 0;
    // Puts the state into the controls; their change handlers do not run meanwhile.
    virtual void ShowState() {}

private:
    struct TSide;
    TSide Side(bool Start);
    void SpinChanged(bool Start, const std::string& Text);
    bool BarChanging(bool Start, int Position);
    void ApplyTrack();
    void UpdateRangeControls();
    void UpdateSizeLabel();
    // The track-bar position of a sector, on the scale of the whole device.
    int PositionOfSector(int64_t Sector) const;
    int64_t SectorOfPosition(int Position) const;
    void Show();
    bool SpinValue(const std::string& Text, int64_t& Value) const;

    bool FShowing = false;
};

// Registered by the application (or a test); null until then.
extern TSecDlgCD* SecDlgCD;

}  // namespace rec
