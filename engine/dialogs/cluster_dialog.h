// The choice of the cluster range a lost-data search looks at. The form's
// rules live here (limits, track bars, the size label); the window only shows
// them and hands back what the user typed.
#pragma once

#include <cstdint>
#include <string>

namespace rec {

class TClusterDialog {
public:
    static constexpr int TrackMax = 50;

    virtual ~TClusterDialog() = default;

    // Shows the form; on OK each edit that holds a number within the limits
    // shown replaces StartClus / EndClus, and the result is True.
    bool Execute();

    // Handlers of the form.
    void FormActivate();
    void TrackBarStartClusChange();
    void TrackBarEndClusChange();
    void Button1Click() { updateSize(); }
    void updateSize();

    // The number an edit holds; False when it holds none.
    static bool EditNumber(const std::string& Text, uint32_t& Value);

    uint32_t StartClus = 0;
    uint32_t EndClus = 0;
    uint32_t ClusterCount = 0;
    uint16_t BytesPerCluster = 0;

    // What the controls hold.
    std::string GroupBox1Caption, GroupBox2Caption;
    int TrackBarStartClusPosition = 0;
    int TrackBarEndClusPosition = TrackMax;
    std::string EditStartClus, EditEndClus;
    std::string LabelSize;

protected:
    // Runs the window modally (it calls FormActivate and the handlers);
    // True on OK.
    virtual bool ShowModal() = 0;

private:
    std::string TrackEditText(int Position) const;
};

// Registered by the application (or a test); null until then. Without it a
// search looks at every cluster.
extern TClusterDialog* ClusterDialog;

}  // namespace rec
