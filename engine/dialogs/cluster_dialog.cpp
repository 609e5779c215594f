/*
 * Lets the user narrow a cluster range by bars or typed text. Execute sets ClusterCount before
 * ShowModal, because the bar handlers scale by it. During the dialog only the edit texts and the
 * label change; StartClus and EndClus remain the limits until OK, when the edits are parsed.
 */
#include "engine/dialogs/cluster_dialog.h"

#include <cmath>
#include <limits>

#include "engine/dialogs/dialog_texts.h"

namespace rec {

TClusterDialog* ClusterDialog = nullptr;

bool TClusterDialog::EditNumber(const std::string& Text, uint32_t& Value) {
    size_t i = 0;
    while (i < Text.size() && Text[i] == ' ') ++i;
    if (i == Text.size()) return false;
    uint64_t v = 0;
    for (; i < Text.size() && Text[i] != ' '; ++i) {
        if (Text[i] < '0' || Text[i] > '9') return false;
        v = v * 10 + static_cast<unsigned>(Text[i] - '0');
        // Checking after each digit keeps v within 32 bits, so the next multiplication cannot
        // overflow 64 bits.
        if (v > std::numeric_limits<uint32_t>::max()) return false;
    }
    while (i < Text.size() && Text[i] == ' ') ++i;
    if (i != Text.size()) return false;
    Value = static_cast<uint32_t>(v);
    return true;
}

bool TClusterDialog::Execute() {
    ClusterCount = EndClus >= StartClus ? EndClus - StartClus + 1 : 0;
    if (!ShowModal()) return false;
    // Typed values count only within the limits the form showed.
    const uint32_t low = StartClus, high = EndClus;
    uint32_t v = 0;
    if (EditNumber(EditStartClus, v) && v >= low && v <= high) StartClus = v;
    if (EditNumber(EditEndClus, v) && v >= low && v <= high) EndClus = v;
    return true;
}

void TClusterDialog::FormActivate() {
    GroupBox1Caption = DialogTextF("Start cluster (min. %D)", StartClus);
    GroupBox2Caption = DialogTextF("End cluster (max. %D)", EndClus);
    // Both positions are set before either handler runs, since each handler compares the two.
    TrackBarStartClusPosition = 0;
    TrackBarEndClusPosition = TrackMax;
    TrackBarStartClusChange();
    TrackBarEndClusChange();
    updateSize();
}

std::string TClusterDialog::TrackEditText(int Position) const {
    // Using the count less one puts the last position exactly on the end: for 2 to 1001, position
    // 50 gives 2 + 999 = 1001.
    const double span = ClusterCount > 0 ? double(ClusterCount - 1) : 0.0;
    const double at = std::nearbyint(double(Position) / TrackMax * span);
    return std::to_string(uint64_t{StartClus} + static_cast<uint64_t>(at));
}

void TClusterDialog::TrackBarStartClusChange() {
    if (TrackBarStartClusPosition <= TrackBarEndClusPosition) EditStartClus = TrackEditText(TrackBarStartClusPosition);
    updateSize();
}

void TClusterDialog::TrackBarEndClusChange() {
    if (TrackBarStartClusPosition <= TrackBarEndClusPosition) EditEndClus = TrackEditText(TrackBarEndClusPosition);
    updateSize();
}

void TClusterDialog::updateSize() {
    uint32_t s = 0, e = 0;
    // While either edit holds no number, the label keeps its last text.
    if (!EditNumber(EditStartClus, s) || !EditNumber(EditEndClus, e)) return;
    const double mb = (double(e) - double(s) + 1) / 1024 * BytesPerCluster / 1024;
    LabelSize = std::to_string(static_cast<int64_t>(std::nearbyint(mb))) + " MB";
}

}  // namespace rec
