/*
 * Shows and edits the camera's own network settings in five address controls and writes them back.
 * OnInitDialog fills the controls from m_opening, or from a read made then, and records the shown
 * address in m_shownIp. OnOK checks the controls in addressesUsable and asks in
 * addressChangeConfirmed. It then hands runConfirmingExchange a lambda that holds copies of the
 * texts and m_cameraIp. The lambda connects, reads the current settings, overwrites the five
 * fields and writes the result. The dialog ends only when that lambda reports true.
 */
#include "config/dialogs/CDialogNetwork.h"

#include <utility>

#include <QLineEdit>

#include "config/CameraCommands.h"
#include "config/CommandRun.h"
#include "config/ConfigJson.h"
#include "config/dialogs/AddressText.h"
#include "config/dialogs/CameraDownNote.h"
#include "config/dialogs/FieldRefusal.h"
#include "config/dialogs/SettingRules.h"
#include "link/CtrlMethod.h"
#include "platform/ui/Ipv4AddressEdit.h"
#include "platform/ui/MessageBox.h"
#include "runtime/HLog.h"
#include "runtime/JsonAccess.h"
#include "runtime/RunState.h"
#include "ui_dialog109.h"

// m_cameraIp is copied once here, so every later exchange goes to this camera even if cameraIp()
// changes while the dialog is open.
CDialogNetwork::CDialogNetwork(QWidget* parent)
    : DataDialog(parent), m_cameraIp(cameraIp()), m_ui(std::make_unique<Ui::Dialog109>())
{
    m_ui->setupUi(this);
    setFixedSize(size());
    connectButtons(m_ui->button1, m_ui->button2);
    // These pointers alias controls created by setupUi, so they are only valid after the call
    // above.
    m_ip = m_ui->ip1006;
    m_mask = m_ui->ip1007;
    m_gateway = m_ui->ip1008;
    m_dns1 = m_ui->ip1009;
    m_dns2 = m_ui->ip1010;
}

CDialogNetwork::~CDialogNetwork() = default;

std::optional<Json::Value> CDialogNetwork::readCamera()
{
    Json::Value network;
    if (!camera_get_network(network))
        return std::nullopt;
    return network;
}

bool CDialogNetwork::OnInitDialog()
{
    DataDialog::OnInitDialog();
    // m_opening holds an optional inside an optional. When it is set but holds no settings, the
    // failure path runs without a second read.
    const std::optional<Json::Value> read = m_opening ? *m_opening : readCamera();
    if (!read) {
        showMessageBox(this, tr("获取网络参数失败"), applicationTitle());
        addCameraDownNote(*this, tr("无法读取相机的网络参数（相机未连接或未应答），"
                                    "以下为空白。"));
        // m_shownIp stays empty on this path, so addressChangeConfirmed compares against
        // m_cameraIp instead.
        return false;
    }
    const Json::Value& network = *read;
    // Members that are missing or not texts show as 255.255.255.255, like invalid addresses.
    const Json::Value& adapter =
        objectOrEmpty(elementOrNull(objectOrEmpty(network)["adpeters"], 0));
    // Kept for addressChangeConfirmed, which asks only when the address typed differs from this
    // one.
    m_shownIp = textOrEmpty(adapter, "ip");
    showAddress(*m_ip, m_shownIp);
    showAddress(*m_mask, textOrEmpty(adapter, "mask"));
    showAddress(*m_gateway, textOrEmpty(network, "defaultgateway"));
    showAddress(*m_dns1, textOrEmpty(network, "dns1"));
    showAddress(*m_dns2, textOrEmpty(network, "dns2"));
    return true;
}

bool CDialogNetwork::addressesUsable()
{
    // A camera without an address, mask or gateway may be cut off the network for good, and
    // blank controls (after a failed read) would write exactly that.
    const std::pair<Ipv4AddressEdit*, const char*> required[] = {
        {m_ip, QT_TRANSLATE_NOOP("CDialogNetwork", "IP 地址")},
        {m_mask, QT_TRANSLATE_NOOP("CDialogNetwork", "子网掩码")},
        {m_gateway, QT_TRANSLATE_NOOP("CDialogNetwork", "默认网关")}};
    for (const auto& [control, name] : required) {
        // Catches both a wholly blank control and a typed 0.0.0.0.
        if (control->isBlank() || control->address() == 0)
            return refuseAddress(this, *control, tr("%1不能为空或 0.0.0.0。").arg(tr(name)));
    }
    // A blank field would be sent as 0; the name servers may be left wholly blank.
    const std::pair<Ipv4AddressEdit*, const char*> all[] = {
        {m_ip, QT_TRANSLATE_NOOP("CDialogNetwork", "IP 地址")},
        {m_mask, QT_TRANSLATE_NOOP("CDialogNetwork", "子网掩码")},
        {m_gateway, QT_TRANSLATE_NOOP("CDialogNetwork", "默认网关")},
        {m_dns1, QT_TRANSLATE_NOOP("CDialogNetwork", "首选DNS服务器")},
        {m_dns2, QT_TRANSLATE_NOOP("CDialogNetwork", "备用DNS服务器")}};
    for (const auto& [control, name] : all) {
        // Only a half-filled control is refused here. A wholly blank name server passes and is
        // sent as 0.
        if (partlyTyped(*control))
            return refuseAddress(this, *control, tr("%1: 请填写全部四段数字。").arg(tr(name)));
    }
    const uint32_t ip = m_ip->address();
    const uint32_t mask = m_mask->address();
    const uint32_t gateway = m_gateway->address();
    // The mask is checked first because the address and gateway checks depend on it. The first
    // non-empty problem refuses that control and stops the checks.
    if (const QString problem = maskProblem(mask); !problem.isEmpty())
        return refuseAddress(this, *m_mask, problem);
    if (const QString problem = addressProblem(ip, mask); !problem.isEmpty())
        return refuseAddress(this, *m_ip, problem);
    if (const QString problem = gatewayProblem(gateway, ip, mask); !problem.isEmpty())
        return refuseAddress(this, *m_gateway, problem);
    return true;
}

bool CDialogNetwork::addressChangeConfirmed()
{
    const std::string before = m_shownIp.empty() ? m_cameraIp : m_shownIp;
    const std::string after = addressText(*m_ip);
    if (after == before)
        return true;
    return askYesNo(this,
                    tr("相机的 IP 地址将从 %1 改为 %2。\n当前连接将断开，之后需要连接新的地址。"
                       "\n是否继续？")
                        .arg(QString::fromStdString(before), QString::fromStdString(after)),
                    applicationTitle());
}

void CDialogNetwork::OnOK()
{
    if (!addressesUsable() || !addressChangeConfirmed())
        return;
    // Every value is copied into a local so that the [=] lambda captures no controls and no this.
    // It may run wherever m_runner puts it.
    const std::string host = m_cameraIp;
    const std::string gateway = addressText(*m_gateway);
    const std::string dns1 = addressText(*m_dns1);
    const std::string dns2 = addressText(*m_dns2);
    const std::string ip = addressText(*m_ip);
    const std::string mask = addressText(*m_mask);
    const CameraExchange exchange = [=] {
        CommandRun run(nullptr, nullptr);
        Json::Value network;
        // A failed connect or read returns false, so the callback below leaves the dialog open.
        if (!run.connect(host) || !run.read(ctrl::GET_NETWORK, network))
            return false;
        LOGF(LOG_DBG, "get_configure_network: %s\n", jsonStyled(network).c_str());

        // Starting from the camera's current settings sends back every member the dialog does not
        // show unchanged.
        Json::Value config = network;
        asObject(config);
        config["defaultgateway"] = gateway;
        config["dns1"] = dns1;
        config["dns2"] = dns2;
        // Only the first adapter's address and mask are replaced.
        Json::Value& adapter = objectElement(config["adpeters"], 0);
        adapter["ip"] = ip;
        adapter["mask"] = mask;
        LOGF(LOG_DBG, "set_configure_network: %s\n", jsonStyled(config).c_str());

        // The write's outcome is not checked. True is returned regardless, so the dialog closes
        // after any write.
        run.write(ctrl::SET_NETWORK, config);
        run.channel().Close();
        return true;
    };
    // EndDialog runs only when the exchange returned true. That means it reached the write.
    runConfirmingExchange(*this, m_runner, exchange, [this](bool wrote) {
        if (wrote)
            EndDialog(Accepted);
    });
}
