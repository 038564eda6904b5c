/*
 * Edits where the camera uploads its records: up to four host slots and one platform. OnInitDialog
 * reads the configuration, from m_opening or now, and limits m_hostSlots to the hosts the camera
 * has. It disables the other slots and notes which slot carries this client's records.
 * DoDataExchange moves values between members and controls, taking back only the existing slots'
 * ports. OnOK validates with settingsUsable and asks in recordHostChangeConfirmed. It then passes
 * runConfirmingExchange a lambda holding copies of every value; the lambda re-reads the
 * configuration, overwrites hosts and platform and writes it. Platform texts go through a
 * PlatformText pair, so unedited long texts are sent back whole.
 */
#include "config/dialogs/CDialogUpload.h"

#include <algorithm>
#include <cstdint>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

#include "config/CameraCommands.h"
#include "config/CommandRun.h"
#include "config/ConfigJson.h"
#include "config/dialogs/AddressText.h"
#include "config/dialogs/FieldRefusal.h"
#include "config/dialogs/SettingRules.h"
#include "link/CtrlMethod.h"
#include "link/Ports.h"
#include "platform/ui/DigitsValidator.h"
#include "platform/ui/Ipv4AddressEdit.h"
#include "platform/ui/MessageBox.h"
#include "runtime/HLog.h"
#include "runtime/JsonAccess.h"
#include "runtime/RunState.h"
#include "ui_dialog111.h"

namespace {

// Byte size of the buffer a host address is read into.
constexpr int ADDRESS_BUFFER = 64;
// The platform texts are read into buffers of this size, so longer texts are cut.
constexpr int PLATFORM_TEXT_BUFFER = 128;

} // namespace

// Slots count from 0 but are named from 1: slot 2 is the third host.
QString CDialogUpload::hostName(int slot)
{
    return tr("主机%1").arg(slot + 1);
}

CDialogUpload::CDialogUpload(QWidget* parent)
    : DataDialog(parent), m_cameraIp(cameraIp()), m_ui(std::make_unique<Ui::Dialog111>())
{
    m_ui->setupUi(this);
    setFixedSize(size());
    connectButtons(m_ui->button1, m_ui->button2);
    // Each array is indexed by slot in the same order as "hosts", so index i of every array
    // belongs to host i.
    m_hostAddress = {m_ui->ip1013, m_ui->ip1044, m_ui->ip1047, m_ui->ip1050};
    m_hostChecks = {m_ui->check1012, m_ui->check1043, m_ui->check1046, m_ui->check1049};
    m_hostGroups = {m_ui->group1, m_ui->group2, m_ui->group3, m_ui->group4};
    m_hostPorts = {m_ui->edit1014, m_ui->edit1045, m_ui->edit1048, m_ui->edit1051};
    // One validator serves all four port edits. Its parent is the dialog, so Qt deletes it with
    // the dialog.
    auto* digits = new DigitsValidator(this);
    for (QLineEdit* port : m_hostPorts)
        port->setValidator(digits);
}

CDialogUpload::~CDialogUpload() = default;

void CDialogUpload::DoDataExchange(DataExchange& exchange)
{
    exchange.check(m_ui->check1012, m_hostEnabled[0]);
    exchange.check(m_ui->check1043, m_hostEnabled[1]);
    exchange.check(m_ui->check1046, m_hostEnabled[2]);
    exchange.check(m_ui->check1049, m_hostEnabled[3]);
    // The address controls are bound as controls: set and read directly, not exchanged.
    // A slot the camera has no host for is never written, so its port is not taken back.
    for (int i = 0; i < HOST_SLOTS; ++i) {
        // Loading shows all four ports. Saving takes back only existing slots, so with m_hostSlots
        // 2 the ports of slots 2 and 3 are neither parsed nor refused.
        if (!exchange.saving() || i < m_hostSlots)
            exchange.port(m_hostPorts[static_cast<size_t>(i)], m_hostPort[static_cast<size_t>(i)],
                          tr("%1 端口").arg(hostName(i)));
    }
    exchange.text(m_ui->edit1015, m_serviceAddress);
    exchange.text(m_ui->edit1016, m_userName);
    exchange.text(m_ui->edit1017, m_clientId);
    exchange.text(m_ui->edit1018, m_sensorId);
    // The camera uploads to the platform every so many seconds; 0 or less it cannot use.
    exchange.integerInRange(m_ui->edit1020, m_uploadInterval, 1, INT32_MAX, tr("上传间隔"));
    exchange.check(m_ui->check1052, m_platformEnabled);
}

void CDialogUpload::readPlatformText(const Json::Value& platform, const char* name, QString& member,
                                     PlatformText& text)
{
    // The buffer is zeroed so that a member that cannot be read shows as an empty text.
    char buffer[PLATFORM_TEXT_BUFFER] = {};
    json_get_value_str(platform, name, buffer, sizeof buffer);
    member = QString::fromUtf8(buffer);
    text.shown = member;
    // Only a string is kept as the camera's own text. In any other case the reset makes
    // platformTextToSend send the member.
    if (platform[name].isString())
        text.camera = platform[name].asString();
    else
        text.camera.reset();
}

std::string CDialogUpload::platformTextToSend(const QString& member, const PlatformText& text)
{
    // Example: the camera sent a 200-byte URI and the field shows its first 127 bytes. If the
    // field is untouched, all 200 bytes go back; once edited, the field's text is sent.
    if (text.camera && member == text.shown)
        return *text.camera;
    return member.toUtf8().toStdString();
}

std::optional<CDialogUpload::Reading> CDialogUpload::readCamera()
{
    Reading reading;
    // One call fills both the configuration and this client's local address, which is needed for
    // spotting the record host.
    if (!camera_get_upload(reading.upload, &reading.localAddress))
        return std::nullopt;
    return reading;
}

bool CDialogUpload::OnInitDialog()
{
    DataDialog::OnInitDialog();
    const std::optional<Reading> read = m_opening ? *m_opening : readCamera();
    if (!read) {
        showMessageBox(this, tr("获取网络参数失败"), applicationTitle());
        // On failure m_hostSlots stays at four and the members keep their initial values, but the
        // dialog is refused.
        return false;
    }
    const std::string& localAddress = read->localAddress;
    const Json::Value& config = objectOrEmpty(read->upload);
    const Json::Value& hosts = config["hosts"];
    // Example: a camera with six hosts gives 4 and the extra two go back as read. A camera with
    // two gives 2, so slots 2 and 3 are marked below. A missing or non-array "hosts" gives 0.
    m_hostSlots = hosts.isArray() ? std::min<int>(static_cast<int>(hosts.size()), HOST_SLOTS) : 0;
    for (int i = 0; i < m_hostSlots; ++i) {
        const Json::Value& host = objectOrEmpty(hosts[static_cast<Json::ArrayIndex>(i)]);
        json_get_value_int(host, "enable", m_hostEnabled[static_cast<size_t>(i)]);
        json_get_value_int(host, "port", m_hostPort[static_cast<size_t>(i)]);
        char address[ADDRESS_BUFFER] = {};
        json_get_value_str(host, "addr", address, sizeof address);
        showAddress(*m_hostAddress[static_cast<size_t>(i)], address);
        // All four tests must hold. When several slots match, the last one becomes the record
        // host.
        if (m_hostEnabled[static_cast<size_t>(i)] != 0 && !localAddress.empty() &&
            localAddress == address && m_hostPort[static_cast<size_t>(i)] == RECORD_PORT) {
            m_recordHost = i;
            m_recordHostAddress = localAddress;
        }
    }
    // Called only after m_hostSlots is final, because each note's tooltip quotes it.
    for (int i = m_hostSlots; i < HOST_SLOTS; ++i)
        markMissingSlot(i);
    const Json::Value& platform = config["platform"];
    // Without a platform object the members keep their initial values, and the PlatformText pairs
    // stay without a camera text.
    if (platform.isObject()) {
        json_get_value_int(platform, "enable", m_platformEnabled);
        readPlatformText(platform, "serverURI", m_serviceAddress, m_serviceAddressRead);
        readPlatformText(platform, "clientID", m_clientId, m_clientIdRead);
        readPlatformText(platform, "userName", m_userName, m_userNameRead);
        readPlatformText(platform, "devNo", m_sensorId, m_sensorIdRead);
        json_get_value_int(platform, "uploadIntv", m_uploadInterval);
    }
    UpdateData(false);
    return true;
}

void CDialogUpload::OnOK()
{
    // A rejected port or interval has shown its prompt and holds the focus; nothing is sent
    // until it is corrected.
    if (!UpdateData(true) || !settingsUsable() || !recordHostChangeConfirmed())
        return;

    // The address texts are taken from the controls here, on the dialog's thread, because the
    // lambda may run elsewhere and sees only copies.
    std::array<std::string, HOST_SLOTS> hostAddresses;
    for (size_t slot = 0; slot < HOST_SLOTS; ++slot)
        hostAddresses[slot] = addressText(*m_hostAddress[slot]);
    const std::string host = m_cameraIp;
    const int hostSlots = m_hostSlots;
    const std::array<int32_t, HOST_SLOTS> hostEnabled = m_hostEnabled;
    const std::array<int32_t, HOST_SLOTS> hostPort = m_hostPort;
    const int32_t platformEnabled = m_platformEnabled;
    const int32_t uploadInterval = m_uploadInterval;
    // Whether each platform text is the camera's own or the edited one is decided now, before the
    // exchange runs.
    const std::string serviceAddress = platformTextToSend(m_serviceAddress, m_serviceAddressRead);
    const std::string userName = platformTextToSend(m_userName, m_userNameRead);
    const std::string clientId = platformTextToSend(m_clientId, m_clientIdRead);
    const std::string sensorId = platformTextToSend(m_sensorId, m_sensorIdRead);
    const CameraExchange exchange = [=] {
        CommandRun run(nullptr, ctrl::SET_UPLOAD.name);
        Json::Value upload;
        if (!run.connect(host) || !run.read(ctrl::GET_UPLOAD, upload))
            return false;

        Json::Value config = upload;
        asObject(config);
        // Looked up without operator[], which would add a null "hosts" to a camera without one.
        if (config.isMember("hosts") && config["hosts"].isArray()) {
            Json::Value& hosts = config["hosts"];
            // As many hosts as the camera reports now, at most the slots shown; the rest go
            // back as read.
            const int count = std::min<int>(static_cast<int>(hosts.size()), hostSlots);
            for (int i = 0; i < count; ++i) {
                const auto slot = static_cast<size_t>(i);
                Json::Value& entry = objectElement(hosts, static_cast<Json::ArrayIndex>(i));
                entry["enable"] = hostEnabled[slot];
                entry["addr"] = hostAddresses[slot];
                entry["port"] = hostPort[slot];
            }
        }
        // Unlike the hosts, the platform fields are written on every confirmation.
        Json::Value& platform = objectMember(config, "platform");
        platform["enable"] = platformEnabled;
        platform["serverURI"] = serviceAddress;
        platform["userName"] = userName;
        platform["clientID"] = clientId;
        platform["devNo"] = sensorId;
        platform["uploadIntv"] = uploadInterval;
        LOGF(LOG_DBG, "set_configure_upload: %s\n", jsonStyled(config).c_str());

        // The write's outcome is not checked. True is returned, so the dialog closes after any
        // write.
        run.write(ctrl::SET_UPLOAD, config);
        run.channel().Close();
        return true;
    };
    runConfirmingExchange(*this, m_runner, exchange, [this](bool wrote) {
        if (wrote)
            EndDialog(Accepted);
    });
}

void CDialogUpload::markMissingSlot(int slot)
{
    const auto index = static_cast<size_t>(slot);
    // The check box and group are disabled so that nothing can be entered for a host that will
    // never be written.
    m_hostChecks[index]->setEnabled(false);
    m_hostGroups[index]->setEnabled(false);
    auto* note = new QLabel(tr("相机没有此主机"), m_hostGroups[index]);
    note->setObjectName(QStringLiteral("missingNote%1").arg(slot + 1));
    // The note is placed by fixed coordinates inside the slot's group box.
    note->setGeometry(160, 58, 104, 22);
    note->setToolTip(
        tr("这台相机只有 %1 个上传主机，%2 不会写入相机。").arg(m_hostSlots).arg(hostName(slot)));
    note->show();
}

bool CDialogUpload::settingsUsable()
{
    // Only existing slots are checked, in the order partial address, address, then port. The first
    // failure refuses that control and stops the checks.
    for (int i = 0; i < m_hostSlots; ++i) {
        const auto slot = static_cast<size_t>(i);
        const bool enabled = m_hostEnabled[slot] != 0;
        Ipv4AddressEdit& address = *m_hostAddress[slot];
        if (partlyTyped(address))
            return refuseAddress(this, address,
                                 tr("%1 地址: 请填写全部四段数字。").arg(hostName(i)));
        if (const QString problem = hostAddressProblem(hostName(i), enabled, address.address());
            !problem.isEmpty())
            return refuseAddress(this, address, problem);
        if (const QString problem = hostPortProblem(hostName(i), enabled, m_hostPort[slot]);
            !problem.isEmpty())
            return refuseField(this, m_hostPorts[slot], problem);
    }
    // The platform address is checked only after every host slot has passed.
    if (const QString problem = platformAddressProblem(m_platformEnabled != 0, m_serviceAddress);
        !problem.isEmpty())
        return refuseField(this, m_ui->edit1015, problem);
    return true;
}

bool CDialogUpload::recordHostChangeConfirmed()
{
    // When no slot carried this client's records at opening, there is nothing to confirm.
    if (m_recordHost < 0)
        return true;
    const auto slot = static_cast<size_t>(m_recordHost);
    const std::string address = addressText(*m_hostAddress[slot]);
    // The question is skipped only when the slot is still enabled with the same address and
    // RECORD_PORT. Changing only the port, for example, still asks.
    if (m_hostEnabled[slot] != 0 && address == m_recordHostAddress &&
        m_hostPort[slot] == RECORD_PORT)
        return true;
    return askYesNo(this,
                    tr("%1 (%2:%3) 是相机向本机发送测量记录的主机。\n"
                       "停用或修改后，本机将收不到测量记录，也不再记录和报警。\n"
                       "是否继续？")
                        .arg(hostName(m_recordHost), QString::fromStdString(m_recordHostAddress))
                        .arg(RECORD_PORT),
                    applicationTitle());
}
