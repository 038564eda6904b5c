/*
 * Edits five target-detection settings of the camera and writes them back without disturbing the
 * rest of its configuration. DoDataExchange binds the members to the controls. OnInitDialog fills
 * the members from m_opening or a fresh read, then pushes them to the controls. OnOK pulls the
 * controls back and rejects a bad exceptional value. It then passes runConfirmingExchange a lambda
 * holding copies of the members. The lambda re-reads the configuration, replaces the five members
 * and writes it.
 */
#include "config/dialogs/CDialogTpd.h"

#include <cstdint>

#include "config/CommandRun.h"
#include "config/ConfigJson.h"
#include "config/dialogs/FieldRefusal.h"
#include "config/dialogs/SettingRules.h"
#include "link/CtrlMethod.h"
#include "link/HTcpCtrlSocket.h"
#include "link/Ports.h"
#include "runtime/HLog.h"
#include "runtime/JsonAccess.h"
#include "runtime/RunState.h"
#include "ui_dialog115.h"

namespace {

// The decimal number at the start of the text, 0 when it does not start with digits.
int32_t leadingNumber(const QString& text)
{
    // The 64-bit sum may pass INT32_MAX by one step before the clamp below. Example: "2147483649"
    // reaches 214748364 after nine digits, which is not above INT32_MAX/10, so it becomes
    // 2147483649 and is clamped. "12ab" gives 12, and "-5" gives 0.
    int64_t value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9') || value > INT32_MAX / 10)
            break;
        value = value * 10 + (c.unicode() - '0');
    }
    return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

} // namespace

CDialogTpd::CDialogTpd(QWidget* parent)
    : DataDialog(parent), m_cameraIp(cameraIp()), m_ui(std::make_unique<Ui::Dialog115>())
{
    m_ui->setupUi(this);
    setFixedSize(size());
    connectButtons(m_ui->button1, m_ui->button2);
}

CDialogTpd::~CDialogTpd() = default;

void CDialogTpd::DoDataExchange(DataExchange& exchange)
{
    exchange.number(m_ui->edit1024, m_exceptionalValue, tr("异常值"));
    exchange.listIndex(m_ui->combo1029, m_frameRateIndex);
    exchange.listIndex(m_ui->combo1030, m_originIndex);
    exchange.check(m_ui->check1027, m_savePictures);
    // The depth is exchanged as the list's text and only turned into a number by leadingNumber in
    // OnOK.
    exchange.listString(m_ui->combo1028, m_bufferDepth);
}

std::optional<Json::Value> CDialogTpd::readCamera(const std::string& host)
{
    // The reply carries the whole target list, hence the large channel.
    HTcpCtrlSocket channel(HTcpCtrlSocket::TPD_CAPACITY);
    Json::Value tpd;
    const bool read = channel.Connect(host.c_str(), CONTROL_PORT) && channel.get_configure_tpd(tpd);
    // Closed on both paths, whether the connect or the read failed or not.
    channel.Close();
    if (!read)
        return std::nullopt;
    return tpd;
}

bool CDialogTpd::OnInitDialog()
{
    DataDialog::OnInitDialog();
    // A set m_opening without settings skips the read and keeps the initial values.
    const std::optional<Json::Value> tpd = m_opening ? *m_opening : readCamera(m_cameraIp);
    if (tpd) {
        const Json::Value& config = objectOrEmpty(*tpd);
        // Read into a local because the member holds the depth as text for the list.
        int32_t queueSize = 0;
        json_get_value_int(config, "queue_size", queueSize);
        m_bufferDepth = QString::number(queueSize);
        json_get_value_float(config, "exceptional_value", m_exceptionalValue);
        json_get_value_int(config, "detect_interval", m_frameRateIndex);
        json_get_value_int(config, "coordinate_system", m_originIndex);
        json_get_value_int(config, "save_exceptional_picture", m_savePictures);
        // Reached only when the settings could be read. Otherwise the controls keep what
        // DataDialog::OnInitDialog left.
        UpdateData(false);
    }
    return true;
}

void CDialogTpd::OnOK()
{
    // A rejected exceptional value has shown its prompt and holds the focus; nothing is sent
    // until it is corrected.
    if (!UpdateData(true))
        return;
    // This runs after UpdateData(true) has parsed the field, so only the range is checked here.
    if (const QString problem = exceptionalValueProblem(m_exceptionalValue); !problem.isEmpty()) {
        refuseField(this, m_ui->edit1024, problem);
        return;
    }

    const std::string host = m_cameraIp;
    // Example: list text "16" gives 16, and text without leading digits gives 0.
    const int32_t queueSize = leadingNumber(m_bufferDepth);
    const float exceptionalValue = m_exceptionalValue;
    const int32_t frameRateIndex = m_frameRateIndex;
    const int32_t originIndex = m_originIndex;
    const int32_t savePictures = m_savePictures;
    const CameraExchange exchange = [=] {
        // The large capacity is needed because the reply carries the whole target list.
        CommandRun run(nullptr, ctrl::SET_TPD.name, HTcpCtrlSocket::TPD_CAPACITY);
        Json::Value tpd;
        if (!run.connect(host) || !run.read(ctrl::GET_TPD, tpd))
            return false;

        Json::Value config = tpd;
        asObject(config);
        config["queue_size"] = queueSize;
        // Widened to double for the JSON value.
        config["exceptional_value"] = static_cast<double>(exceptionalValue);
        config["detect_interval"] = frameRateIndex;
        config["coordinate_system"] = originIndex;
        config["save_exceptional_picture"] = savePictures;
        LOGF(LOG_DBG, "set_configure_tpd: %s\n", jsonStyled(config).c_str());

        // The write's outcome is not checked. True is returned, so the dialog closes after any
        // write.
        run.write(ctrl::SET_TPD, config);
        run.channel().Close();
        return true;
    };
    // The dialog ends only when the exchange got as far as the write.
    runConfirmingExchange(*this, m_runner, exchange, [this](bool wrote) {
        if (wrote)
            EndDialog(Accepted);
    });
}
