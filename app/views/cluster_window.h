// The window of the cluster range choice: a track bar and an edit for the
// first and for the last cluster, the size of the range, OK, Apply, Cancel.
#pragma once

#include <QDialog>

#include "engine/dialogs/cluster_dialog.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace rec {

class TClusterWindow : public QDialog, public TClusterDialog {
public:
    TClusterWindow();

    QGroupBox* GroupBox1;
    QSlider* TrackBarStartClus;
    QLineEdit* EditStartClus_;
    QGroupBox* GroupBox2;
    QSlider* TrackBarEndClus;
    QLineEdit* EditEndClus_;
    QLabel* Label1;
    QLabel* LabelSize_;
    QPushButton* OKBtn;
    QPushButton* Button1;
    QPushButton* CancelBtn;

protected:
    bool ShowModal() override;

private:
    // The form's fields onto the controls, and back.
    void Show();
    void Take();
};

}  // namespace rec
