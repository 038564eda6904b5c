#pragma once

// Dialog 109 "网络参数": shows the camera's own network settings (address, subnet mask,
// gateway, two name servers) and writes changed ones back by read-modify-write of
// "network_cfg". The client keeps using its old camera address afterwards.

#include <memory>
#include <optional>
#include <string>

#include <json/json.h>

#include "config/dialogs/CameraExchange.h"
#include "platform/ui/DataDialog.h"

class Ipv4AddressEdit;

namespace Ui {
class Dialog109;
}

class CDialogNetwork final : public DataDialog {
    Q_OBJECT
public:
    explicit CDialogNetwork(QWidget* parent = nullptr);
    ~CDialogNetwork() override;

    // Any thread: "network_cfg" of the calling thread's camera (camera_get_network); none when
    // it cannot be read.
    static std::optional<Json::Value> readCamera();

    // Shows the settings (m_opening, else read now with camera_get_network); on failure the
    // message box "获取网络参数失败", blank controls and false.
    bool OnInitDialog() override;
    // Reads "network_cfg" again, writes the five controls into it and sends it. Refuses, with
    // a message naming the field and the focus on it, what the camera cannot use: an address,
    // mask or gateway blank or 0.0.0.0, any address with some fields left blank, a mask that is
    // not contiguous ones or leaves no host, an address that is its subnet's network or
    // broadcast address, a gateway outside the subnet. Asks first when the camera's own address
    // changes (the connection to it will be lost). Stays open when refused, not confirmed, or when
    // the camera cannot be reached or read; closes after the write, successful or not.
    void OnOK() override;

    // The camera the confirming step talks to; g_cameraIp at construction.
    std::string m_cameraIp;
    // What the read before the dialog opened gave: the settings, or none (unset: no read yet).
    std::optional<std::optional<Json::Value>> m_opening;
    // Where the confirming exchange runs (none: at once).
    ExchangeRunner m_runner;

    // The five address controls, bound as controls (read and set directly).
    Ipv4AddressEdit* m_ip;      // 1006 "adpeters"[0]."ip"
    Ipv4AddressEdit* m_mask;    // 1007 "adpeters"[0]."mask"
    Ipv4AddressEdit* m_gateway; // 1008 "defaultgateway"
    Ipv4AddressEdit* m_dns1;    // 1009 "dns1"
    Ipv4AddressEdit* m_dns2;    // 1010 "dns2"

private:
    bool addressesUsable();
    bool addressChangeConfirmed();

    std::unique_ptr<Ui::Dialog109> m_ui;
    std::string m_shownIp; // the camera's own address as the opening read gave it
};
