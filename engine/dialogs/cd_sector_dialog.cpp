/*
 * Keeps a start and an end sector inside the selected track while spin edits and track bars change
 * them. SelectTrack first sets TrackStart and TrackEnd, from which the controls and then the size
 * are derived; TotalSec must be set before that, since it scales the bars. A handler accepts a
 * value into both the current and the Last fields or restores the Last one, then calls Show. While
 * Show runs, FShowing makes the handlers ignore changes the controls report back.
 */
#include "engine/dialogs/cd_sector_dialog.h"

#include <algorithm>
#include <charconv>

#include "foundation/format.h"
#include "foundation/translation.h"

namespace rec {

TSecDlgCD* SecDlgCD = nullptr;

// TrackStart, TrackEnd and the chosen values keep their old contents until a track is selected
// again.
void TSecDlgCD::ClearTracks() {
    Tracks.clear();
    Selected = -1;
}

void TSecDlgCD::AddTrack(const std::string& Name, uint32_t Extent, uint32_t Sectors) {
    Tracks.push_back({Name, Extent, Sectors});
}

void TSecDlgCD::SelectTrack(int Index) {
    if (Index < 0 || static_cast<size_t>(Index) >= Tracks.size()) return;
    Selected = Index;
    ApplyTrack();
    UpdateRangeControls();
    UpdateSizeLabel();
    Show();
}

bool TSecDlgCD::Execute() { return ShowModal(); }

void TSecDlgCD::ApplyTrack() {
    if (Selected < 0 || static_cast<size_t>(Selected) >= Tracks.size()) return;
    const TTrack& t = Tracks[static_cast<size_t>(Selected)];
    TrackStart = t.Extent;
    // The end is inclusive: extent 1000 with 4000 sectors ends at 4999. An empty track ends at its
    // first sector, and the 64-bit sum lets the cap below work.
    const uint64_t last = uint64_t{t.Extent} + (t.Sectors > 0 ? t.Sectors - 1 : 0);
    TrackEnd = static_cast<uint32_t>(std::min<uint64_t>(last, UINT32_MAX));
}

int TSecDlgCD::PositionOfSector(int64_t Sector) const {
    // A device of 0 or 1 sector has every sector at the start of the scale.
    if (TotalSec <= 1) return 0;
    return static_cast<int>(Round(static_cast<double>(Sector) * TrackBarMax / (TotalSec - 1.0)));
}

int64_t TSecDlgCD::SectorOfPosition(int Position) const {
    if (TotalSec <= 1) return 0;
    // With 10000 sectors, position 25 gives 0.25 * 9999 = 2499.75, so sector 2500.
    return Round(static_cast<double>(Position) / TrackBarMax * (TotalSec - 1.0));
}

void TSecDlgCD::UpdateRangeControls() {
    StartCaption = Format(TranslateText("Start sector (min. %d)"), TrackStart);
    EndCaption = Format(TranslateText("End sector (max. %d)"), TrackEnd);
    const auto scale = [this](uint32_t Sector) {
        return TotalSec == 0 ? 0 : static_cast<int>(Round(static_cast<double>(Sector) / TotalSec * TrackBarMax));
    };
    StartPosition = LastStartPosition = scale(TrackStart);
    EndPosition = LastEndPosition = scale(TrackEnd);
    StartValue = LastStart = TrackStart;
    EndValue = LastEnd = TrackEnd;
}

void TSecDlgCD::UpdateSizeLabel() {
    // Both ends count: 1000 to 4999 is 4000 sectors, which at 2048 bytes is 7.81 MB.
    const double sectors = static_cast<double>(EndValue - StartValue + 1);
    const double mb = sectors / 1024 * SectorSize / 1024;
    SizeText = mb >= 1000 ? Format("%f GB", mb / 1024) : Format("%f MB", mb);
}

void TSecDlgCD::Show() {
    FShowing = true;
    ShowState();
    FShowing = false;
}

bool TSecDlgCD::SpinValue(const std::string& Text, int64_t& Value) const {
    const char* end = Text.data() + Text.size();
    // Parsing stops at the first non-digit, so "12x" yields 12 and only the test of p against the
    // end rejects it.
    auto [p, ec] = std::from_chars(Text.data(), end, Value);
    return ec == std::errc() && p == end;
}

// The start or the end side of the dialog: its spin value and track-bar position.
struct TSecDlgCD::TSide {
    // These are references, so writing through a TSide changes the dialog's own fields.
    int64_t& Value;
    int64_t& Last;
    int& Position;
    int& LastPosition;
};

void TSecDlgCD::SpinChanged(bool Start, const std::string& Text) {
    if (FShowing || Text.empty()) return;
    TSide side = Side(Start);
    int64_t v = 0;
    // The ends may not meet: with 2000 to 4999 chosen, a start of 4999 is refused.
    if (SpinValue(Text, v) && v >= TrackStart && v <= TrackEnd && (Start ? v < EndValue : v > StartValue)) {
        side.Value = side.Last = v;
        side.Position = side.LastPosition = PositionOfSector(v);
        UpdateSizeLabel();
    } else {
        side.Value = side.Last;
    }
    Show();
}

bool TSecDlgCD::BarChanging(bool Start, int Position) {
    if (FShowing) return true;
    // Positions 0 to 2 snap to 0, and 98 to 100 snap to 100 below. The range check sees the
    // snapped position, so it can refuse it when the track does not reach that end of the device.
    if (Start && Position < 3) Position = 0;
    if (!Start && Position > TrackBarMax - 3) Position = TrackBarMax;
    TSide side = Side(Start);
    const int64_t sector = SectorOfPosition(Position);
    const bool ok = sector >= TrackStart && sector <= TrackEnd && (Start ? sector < EndValue : sector > StartValue);
    if (ok) {
        side.Position = side.LastPosition = Position;
        side.Value = side.Last = sector;
        UpdateSizeLabel();
    } else {
        side.Position = side.LastPosition;
    }
    Show();
    return ok;
}

TSecDlgCD::TSide TSecDlgCD::Side(bool Start) {
    if (Start) return {StartValue, LastStart, StartPosition, LastStartPosition};
    return {EndValue, LastEnd, EndPosition, LastEndPosition};
}

void TSecDlgCD::TrackListChanged(int Index) {
    if (FShowing || Index < 0 || static_cast<size_t>(Index) >= Tracks.size()) return;
    SelectTrack(Index);
}

void TSecDlgCD::FormActivate() {
    TracksEnabled = Selected >= 0;
    // Activation goes back to the whole selected track, dropping a range narrowed earlier.
    if (TracksEnabled) {
        ApplyTrack();
        UpdateRangeControls();
        UpdateSizeLabel();
    }
    Show();
}

}  // namespace rec
