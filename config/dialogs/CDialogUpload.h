#pragma once

// Dialog 111 "上传参数": where the camera uploads its measurement records: four upload host
// slots (hosts 0 to 3 of "upload_cfg"."hosts") and one upload platform. Read-modify-write of
// "upload_cfg"; hosts past the fourth go back as read, and a slot the camera has no host for
// is shown disabled with a note and never written.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include <QString>
#include <json/json.h>

#include "config/dialogs/CameraExchange.h"
#include "platform/ui/DataDialog.h"

class Ipv4AddressEdit;
class QCheckBox;
class QGroupBox;
class QLineEdit;

namespace Ui {
class Dialog111;
}

class CDialogUpload final : public DataDialog {
    Q_OBJECT
public:
    static constexpr int HOST_SLOTS = 4;

    explicit CDialogUpload(QWidget* parent = nullptr);
    ~CDialogUpload() override;

    // "upload_cfg" as camera_get_upload read it, with this client's end of the connection.
    struct Reading {
        Json::Value upload;
        std::string localAddress;
    };
    // Any thread: reads the calling thread's camera; none when it cannot be read.
    static std::optional<Reading> readCamera();

    // Shows "upload_cfg" (m_opening, else read now with camera_get_upload); on failure the
    // message box "获取网络参数失败", the initial values and false.
    bool OnInitDialog() override;
    // Takes the controls, reads "upload_cfg" again and writes the slots and the platform into
    // it. Stays open, sending nothing, when a value is refused (its prompt shown, naming the
    // field, the focus on it): a port outside 0 to 65535, or 0 on an enabled host; an enabled
    // host at 0.0.0.0; an address with some fields blank; an enabled platform without a
    // service address; an upload interval below 1. Asks first when the host that carries this
    // client's records (enabled, at this client's address and RECORD_PORT when the dialog
    // opened) is disabled or changed, and stays open on No. Also stays open when the camera
    // cannot be reached or read; closes after the write, successful or not.
    void OnOK() override;

    // The host slots the camera has (shown enabled); all four until the opening read.
    int m_hostSlots = HOST_SLOTS;
    // The slot carrying this client's records as the dialog opened (-1: none) and the
    // client's address in it.
    int m_recordHost = -1;
    std::string m_recordHostAddress;

    std::array<int32_t, HOST_SLOTS> m_hostEnabled{};          // 1012, 1043, 1046, 1049
    std::array<Ipv4AddressEdit*, HOST_SLOTS> m_hostAddress{}; // 1013, 1044, 1047, 1050
    std::array<int32_t, HOST_SLOTS> m_hostPort{};             // 1014, 1045, 1048, 1051
    QString m_serviceAddress;                                 // 1015 "serverURI"
    QString m_userName;                                       // 1016 "userName"
    QString m_clientId;                                       // 1017 "clientID"
    QString m_sensorId;                                       // 1018 "devNo"
    int32_t m_uploadInterval = 0;                             // 1020 "uploadIntv"
    int32_t m_platformEnabled = 0;                            // 1052 "enable"

    // The camera the confirming step talks to; g_cameraIp at construction.
    std::string m_cameraIp;
    // What the read before the dialog opened gave (unset: no read yet).
    std::optional<std::optional<Reading>> m_opening;
    // Where the confirming exchange runs (none: at once).
    ExchangeRunner m_runner;

protected:
    void DoDataExchange(DataExchange& exchange) override;

private:
    static QString hostName(int slot); // "主机1" for slot 0
    void markMissingSlot(int slot);
    bool settingsUsable();
    bool recordHostChangeConfirmed();

    // A platform text as the camera sent it and as the dialog showed it (cut to the 127
    // bytes of its buffer). An unedited field sends the camera's own text back, so a text
    // too long to show is not cut by merely confirming the dialog.
    struct PlatformText {
        std::optional<std::string> camera;
        QString shown;
    };
    void readPlatformText(const Json::Value& platform, const char* name, QString& member,
                          PlatformText& text);
    static std::string platformTextToSend(const QString& member, const PlatformText& text);

    std::unique_ptr<Ui::Dialog111> m_ui;
    std::array<QCheckBox*, HOST_SLOTS> m_hostChecks{};
    std::array<QGroupBox*, HOST_SLOTS> m_hostGroups{};
    std::array<QLineEdit*, HOST_SLOTS> m_hostPorts{};
    PlatformText m_serviceAddressRead;
    PlatformText m_userNameRead;
    PlatformText m_clientIdRead;
    PlatformText m_sensorIdRead;
};
