/*
 * A dialog for a new target's type, diameter and allowed deviation. The constructor fills in
 * defaults and restricts the edits to digits. onOk reads all three edits through DataExchange with
 * inclusive ranges, and only when every one is in range does it append the target to the camera
 * view and close. The pixel range depends on the view's pictureSize, so it tightens once a frame
 * has been drawn. RunAddTargetDialog runs the dialog modally and reports the outcome.
 */
#include "liveview/CDialogAddTarget.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "liveview/CameraView.h"
#include "liveview/core/TargetSlot.h"
#include "liveview/core/Targets.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/DigitsValidator.h"
#include "platform/ui/Fonts.h"
#include "ui_dialog107.h"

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
    const int32_t type = !m_ui->radio1003->isChecked() && m_ui->radio1004->isChecked()
                             ? TARGET_WHITE_RING
                             : TARGET_BLACK_DOT;
    // A target of no size, one larger than the picture or than any the camera finds, or a
    // deviation of nothing or more than the whole, cannot be detected: such a value is
    // prompted for and the dialog stays open.
    int32_t targetMm = 0;
    int32_t targetPixels = 0;
    int32_t deviationPercent = 0;
    // Without a view, or before a frame is drawn, the size is empty and the pixel diameter is
    // bounded only by INT32_MAX. A 2048 by 1536 picture caps it at 1536.
    const QSize picture = m_view ? m_view->pictureSize() : QSize();
    const int32_t largestPixels = picture.isEmpty() ? std::numeric_limits<int32_t>::max()
                                                    : std::min(picture.width(), picture.height());
    // Each integerInRange reads one edit into its variable; ok() is false as soon as any field
    // fails its range.
    DataExchange take(this, DataExchange::FromControls);
    take.integerInRange(m_ui->edit1005, targetMm, 1, TARGET_MM_MAX, tr("靶标直径(mm)"));
    take.integerInRange(m_ui->edit1006, targetPixels, 1, largestPixels, tr("靶标直径(piexl)"));
    take.integerInRange(m_ui->edit1007, deviationPercent, 1, 100, tr("最大直径偏差(%)"));
    // Returning without accept keeps the dialog open so the value can be corrected.
    if (!take.ok())
        return;
    // 1 to 100 per cent becomes 0.01 to 1.0, for example 30 becomes 0.30.
    const float targetDdp = static_cast<float>(deviationPercent) / 100.0f;
    // A full list takes nothing, silently.
    if (m_view)
        m_added = m_view->AddTarget(type, targetMm, targetPixels, targetDdp);
    // accept is also reached without a view or with a full list; added() then stays false.
    accept();
}

bool RunAddTargetDialog(CameraView* view, QWidget* parent)
{
    CDialogAddTarget dialog(view, parent);
    dialog.exec();
    // The result of exec is not used: Cancel and a refused add both leave added() false.
    return dialog.added();
}
