/*
 * A dialog that asks for a new target's type, its diameter in millimetres and in pixels, and its
 * allowed deviation in per cent, and on OK appends it to the camera view. The constructor fills in
 * defaults and restricts the three edits to digits. onOk reads the edits through readNumber with
 * no range check, turns the per cent into a fraction and calls CameraView::AddTarget.
 * RunAddTargetDialog runs the dialog modally.
 */
#include "liveview/AddTargetDialog.h"

#include <cstdint>
#include <limits>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "liveview/CameraView.h"
#include "liveview/TargetSlot.h"
#include "platform/ui/DigitsValidator.h"
#include "platform/ui/Fonts.h"
#include "ui_dialog107.h"

namespace {

// Text that is no number, or a number beyond the 32-bit fields, reads 0.
int32_t readNumber(const QLineEdit* edit)
{
    bool ok = false;
    const uint32_t value = edit->text().toUInt(&ok);
    // Example: "4294967295" parses as an unsigned number but exceeds INT32_MAX, so it reads 0;
    // empty text fails to parse and also reads 0.
    if (!ok || value > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return 0;
    return static_cast<int32_t>(value);
}

} // namespace

CDialogAddTarget::CDialogAddTarget(CameraView* view, QWidget* parent)
    : QDialog(parent), m_view(view), m_ui(std::make_unique<Ui::Dialog107>())
{
    m_ui->setupUi(this);
    setFont(dialogFont());
    auto* digitsOnly = new DigitsValidator(this);
    for (QLineEdit* edit : {m_ui->edit1005, m_ui->edit1006, m_ui->edit1007})
        edit->setValidator(digitsOnly);
    m_ui->radio1003->setChecked(true);
    m_ui->edit1005->setText(QStringLiteral("90"));
    m_ui->edit1006->setText(QStringLiteral("90"));
    m_ui->edit1007->setText(QStringLiteral("30"));
    connect(m_ui->button1, &QPushButton::clicked, this, &CDialogAddTarget::onOk);
    connect(m_ui->button2, &QPushButton::clicked, this, &QDialog::reject);
}

CDialogAddTarget::~CDialogAddTarget() = default;

void CDialogAddTarget::onOk()
{
    // White ring only when the second button is checked and the first is not; every other state,
    // neither checked included, gives black dot.
    const int32_t type = !m_ui->radio1003->isChecked() && m_ui->radio1004->isChecked()
                             ? TARGET_WHITE_RING
                             : TARGET_BLACK_DOT;
    const int32_t targetMm = readNumber(m_ui->edit1005);
    const int32_t targetPixels = readNumber(m_ui->edit1006);
    // Per cent to fraction: 30 becomes 0.30.
    const float targetDdp = static_cast<float>(readNumber(m_ui->edit1007)) / 100.0f;
    // A full list takes nothing, silently.
    if (m_view)
        m_added = m_view->AddTarget(type, targetMm, targetPixels, targetDdp);
    // accept is called even without a view or when AddTarget refuses, so only added() tells
    // whether anything was added.
    accept();
}

bool RunAddTargetDialog(CameraView* view, QWidget* parent)
{
    CDialogAddTarget dialog(view, parent);
    dialog.exec();
    // The result of exec is not used: Cancel and a refused add both leave added() false.
    return dialog.added();
}
