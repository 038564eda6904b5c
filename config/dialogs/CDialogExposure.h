#pragma once

// Dialog 103 "曝光参数": infrared mode, automatic exposure, maximum shutter, maximum gain and
// brightness. A plain dialog without members: all its state lives in the controls, and all
// camera traffic goes through camera_get_exposure and camera_set_exposure. A value outside
// the range the camera takes is prompted for, naming the field and its range.

#include <cstdint>
#include <memory>
#include <optional>

#include <QDialog>

#include "config/dialogs/CameraExchange.h"

namespace Ui {
class Dialog103;
}

class CDialogExposure final : public QDialog {
    Q_OBJECT
public:
    static constexpr int ID_OK = 1;
    static constexpr int ID_CANCEL = 2;

    explicit CDialogExposure(QWidget* parent = nullptr);
    ~CDialogExposure() override;

    // The camera's values as camera_get_exposure gave them (read: false when it failed).
    struct Reading {
        bool read = false;
        int32_t autoExposure = 0;
        int32_t shutter = 0;
        int32_t gain = 0;
        int32_t brightness = 0;
        int32_t ircut = 0;
    };
    // Any thread: reads the values from the calling thread's camera.
    static Reading readCamera();

    // The initialisation message: shows the camera's values (m_opening, else read now), the
    // numbers unsigned; when they cannot be read, cleared boxes and empty edits.
    void OnInitDialog();
    // A command: ID_OK writes the controls and ends the dialog, or, when a value is no number
    // or outside its range, prompts for it and stays open with nothing sent; ID_CANCEL ends
    // it; anything else is ignored. The result is always 0.
    void OnCommand(int id);

    void accept() override;
    void reject() override;

    // The values read before the dialog opened (none: OnInitDialog reads them).
    std::optional<Reading> m_opening;
    // Where the write of ID_OK runs (none: at once). The dialog closes as soon as it is handed
    // over: it closes whatever the camera answers.
    ExchangeRunner m_runner;

private:
    std::unique_ptr<Ui::Dialog103> m_ui;
};

// Runs the dialog modally over parent (menu 1041); returns 0 whatever happened.
int RunExposureDialog(QWidget* parent);
