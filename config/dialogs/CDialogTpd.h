#pragma once

// Dialog 115 " 检测参数": the camera's target detection parameters (result buffer depth,
// exceptional value threshold, detection frame rate, coordinate origin, saving pictures of
// exceptional measurements). Read-modify-write of "tpd_cfg"; the targets inside it are left
// as the camera holds them.

#include <memory>
#include <optional>
#include <string>

#include <QString>
#include <json/json.h>

#include "config/dialogs/CameraExchange.h"
#include "platform/ui/DataDialog.h"

namespace Ui {
class Dialog115;
}

class CDialogTpd final : public DataDialog {
    Q_OBJECT
public:
    explicit CDialogTpd(QWidget* parent = nullptr);
    ~CDialogTpd() override;

    // Any thread: the "tpd_cfg" of the camera at host; none when it cannot be read.
    static std::optional<Json::Value> readCamera(const std::string& host);

    // Shows the initial members, then the camera's "tpd_cfg" (m_opening, else read now) when
    // it could be read (silently keeps the initial values otherwise). Always true.
    bool OnInitDialog() override;
    // Takes the controls, reads "tpd_cfg" again and writes the five members into it. Stays
    // open, sending nothing, when the exceptional value is no number, or not above 0 and at
    // most EXCEPTIONAL_VALUE_MAX (its prompt shown, the focus on it), and when the camera cannot be
    // reached or read; closes after the write, successful or not.
    void OnOK() override;

    float m_exceptionalValue = 0; // edit 1024, "exceptional_value"
    int32_t m_frameRateIndex = 0; // list 1029, "detect_interval" (-1: none selected)
    int32_t m_originIndex = 0;    // list 1030, "coordinate_system" (-1: none selected)
    int32_t m_savePictures = 0;   // check box 1027, "save_exceptional_picture"
    QString m_bufferDepth;        // list 1028, "queue_size" as decimal text

    // The camera the dialog talks to; g_cameraIp at construction.
    std::string m_cameraIp;
    // What the read before the dialog opened gave (unset: no read yet).
    std::optional<std::optional<Json::Value>> m_opening;
    // Where the confirming exchange runs (none: at once).
    ExchangeRunner m_runner;

protected:
    void DoDataExchange(DataExchange& exchange) override;

private:
    std::unique_ptr<Ui::Dialog115> m_ui;
};
