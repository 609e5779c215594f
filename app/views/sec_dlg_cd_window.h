// The window of the CD/DVD sector range: the disc's data tracks, a start and an
// end sector each with a track bar and a spin edit, the size of the range, OK
// and Cancel. The rules are TSecDlgCD's; the window only shows its state.
#pragma once

#include <QDialog>

#include "engine/dialogs/cd_sector_dialog.h"

class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;

namespace rec {

class TSecDlgCDWindow : public QDialog, public TSecDlgCD {
public:
    TSecDlgCDWindow();

    QGroupBox* GroupBox1;
    QSlider* TrackBarStartSec;
    QSpinBox* EditStartSec;
    QGroupBox* GroupBox2;
    QSlider* TrackBarEndSec;
    QSpinBox* EditEndSec;
    QGroupBox* ElGroupBox1;
    QListWidget* ListBoxTracks;
    QLabel* Label1;
    QLabel* LabelSize;
    QFrame* Bevel1;
    QLabel* LabelInfo;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

protected:
    bool ShowModal() override;
    void ShowState() override;
};

}  // namespace rec
