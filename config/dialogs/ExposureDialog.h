#pragma once

// Dialog 103 "曝光参数": infrared mode, automatic exposure, maximum shutter, maximum gain and
// brightness. A plain dialog without members: all its state lives in the controls, and all
// camera traffic goes through camera_get_exposure and camera_set_exposure, which also own the
// value ranges (a value out of range leaves the camera's own).

#include <memory>

#include <QDialog>

namespace Ui {
class Dialog103;
}

class ExposureDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr int ID_OK = 1;
    static constexpr int ID_CANCEL = 2;

    explicit ExposureDialog(QWidget* parent = nullptr);
    ~ExposureDialog() override;

    // The initialisation message: shows the camera's values, the numbers unsigned; when they
    // cannot be read, cleared boxes and empty edits.
    void OnInitDialog();
    // A command: ID_OK writes the controls (numbers read unsigned, no number reading 0) and
    // ends the dialog; ID_CANCEL ends it; anything else is ignored. The result is always 0.
    void OnCommand(int id);

    void accept() override;
    void reject() override;

private:
    std::unique_ptr<Ui::Dialog103> m_ui;
};

// Runs the dialog modally over parent (menu 1041); returns 0 whatever happened.
int RunExposureDialog(QWidget* parent);
