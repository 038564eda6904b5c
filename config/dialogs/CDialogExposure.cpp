/*
 * Exposure dialog. OnInitDialog fills two check boxes and three edits from one reading, either a
 * supplied opening reading or a fresh camera read, and adds a note with blanked fields when
 * nothing could be read. OK takes the three numbers, each required to lie in the camera's range,
 * and builds a closure that calls camera_set_exposure. The closure goes to a runner when one is
 * set, or otherwise runs at once. The dialog then closes. accept and reject route Enter and Escape
 * through OnCommand, so every close path gets the same checks.
 */
#include "config/dialogs/CDialogExposure.h"

#include <cstdint>
#include <limits>

#include <QLineEdit>
#include <QPushButton>

#include "config/CameraCommands.h"
#include "config/dialogs/CameraDownNote.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Fonts.h"
#include "ui_dialog103.h"

namespace {

QString unsignedText(int32_t value)
{
    // Shows the 32-bit pattern as unsigned, so -1 would appear as 4294967295.
    return QString::number(static_cast<uint32_t>(value));
}

} // namespace

CDialogExposure::CDialogExposure(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::Dialog103>())
{
    m_ui->setupUi(this);
    setFont(dialogFont());
    setFixedSize(size());
    m_ui->button1->setDefault(true);
    connect(m_ui->button1, &QPushButton::clicked, this, [this] { OnCommand(ID_OK); });
    connect(m_ui->button2, &QPushButton::clicked, this, [this] { OnCommand(ID_CANCEL); });
}

CDialogExposure::~CDialogExposure() = default;

CDialogExposure::Reading CDialogExposure::readCamera()
{
    // camera_get_exposure leaves its outs alone when it fails. A camera cannot plausibly
    // report this value for all five members at once, so five untouched outs mean no read.
    constexpr int32_t UNREAD = std::numeric_limits<int32_t>::min();
    Reading reading;
    reading.autoExposure = UNREAD;
    reading.shutter = UNREAD;
    reading.gain = UNREAD;
    reading.brightness = UNREAD;
    reading.ircut = UNREAD;
    camera_get_exposure(reading.autoExposure, reading.shutter, reading.gain, reading.brightness,
                        reading.ircut);
    // Counts as read unless all five outs are still UNREAD.
    reading.read =
        !(reading.autoExposure == UNREAD && reading.shutter == UNREAD && reading.gain == UNREAD &&
          reading.brightness == UNREAD && reading.ircut == UNREAD);
    return reading;
}

void CDialogExposure::OnInitDialog()
{
    // A supplied opening reading skips the camera exchange.
    const Reading reading = m_opening ? *m_opening : readCamera();
    if (!reading.read) {
        m_ui->check1020->setChecked(false);
        m_ui->check1021->setChecked(false);
        m_ui->edit1000->clear();
        m_ui->edit1001->clear();
        m_ui->edit1002->clear();
        addCameraDownNote(*this, tr("无法读取相机的曝光参数（相机未连接或未应答），"
                                    "以下为空白。"));
        return;
    }
    // Any nonzero value counts as on.
    m_ui->check1020->setChecked(reading.ircut != 0);
    m_ui->check1021->setChecked(reading.autoExposure != 0);
    m_ui->edit1000->setText(unsignedText(reading.shutter));
    m_ui->edit1001->setText(unsignedText(reading.gain));
    m_ui->edit1002->setText(unsignedText(reading.brightness));
}

void CDialogExposure::OnCommand(int id)
{
    if (id == ID_OK) {
        const int32_t autoExposure = m_ui->check1021->isChecked() ? 1 : 0;
        const int32_t ircut = m_ui->check1020->isChecked() ? 1 : 0;
        // The camera would keep its own value for anything outside these ranges while the
        // dialog closed as if it had been applied: such a value is prompted for instead.
        int32_t shutter = 0;
        int32_t gain = 0;
        int32_t brightness = 0;
        DataExchange take(this, DataExchange::FromControls);
        take.integerInRange(m_ui->edit1000, shutter, SHUTTER_MIN, SHUTTER_MAX, tr("快门"));
        take.integerInRange(m_ui->edit1001, gain, GAIN_MIN, GAIN_MAX, tr("增益"));
        take.integerInRange(m_ui->edit1002, brightness, BRIGHTNESS_MIN, BRIGHTNESS_MAX, tr("亮度"));
        // A value out of range or not a number keeps the dialog open after the prompt.
        if (!take.ok())
            return;
        const CameraExchange write = [=] {
            camera_set_exposure(autoExposure, shutter, gain, brightness, ircut);
            return true;
        };
        // The runner gets a callback that ignores the outcome, so the dialog closes without
        // waiting. Without a runner the exchange blocks here until it ends.
        if (m_runner)
            m_runner(write, [](bool) {});
        else
            write();
        // OK and Cancel both end with done(0), so exec's result does not tell them apart.
        done(0);
    } else if (id == ID_CANCEL) {
        done(0);
    }
}

void CDialogExposure::accept()
{
    OnCommand(ID_OK);
}

void CDialogExposure::reject()
{
    OnCommand(ID_CANCEL);
}

int RunExposureDialog(QWidget* parent)
{
    CDialogExposure dialog(parent);
    dialog.OnInitDialog();
    dialog.exec();
    // Always returns 0, whatever the operator chose.
    return 0;
}
