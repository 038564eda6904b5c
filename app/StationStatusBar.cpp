#include "app/StationStatusBar.h"

#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace {

// A field too narrow for its text ends in "…" instead of a glyph cut in half; label->text()
// keeps the whole text, so the layout still asks for its full width where there is room.
class StatusFieldLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QFrame::paintEvent(event);
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown,
                              foregroundRole());
    }
};

constexpr int MIN_FIELD_WIDTH = 24;

QString styleFor(StatusLevel level)
{
    switch (level) {
    case StatusLevel::Warning:
        return QStringLiteral("QLabel { color: #000000; background: #ffb000; padding: 0 4px; }");
    case StatusLevel::Failure:
        return QStringLiteral("QLabel { color: #ffffff; background: #c00000; padding: 0 4px; }");
    case StatusLevel::Normal:
        break;
    }
    return QStringLiteral("QLabel { padding: 0 4px; }");
}

} // namespace

StationStatusBar::StationStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("stationStatusBar"));
    setSizeGripEnabled(false);
}

QLabel* StationStatusBar::field(const QString& name) const
{
    return findChild<QLabel*>(name, Qt::FindDirectChildrenOnly);
}

void StationStatusBar::setFields(const std::vector<StatusField>& fields)
{
    for (const StatusField& entry : fields) {
        const QString name = QString::fromStdString(entry.name);
        QLabel* label = field(name);
        if (!label) {
            label = new StatusFieldLabel(this);
            label->setObjectName(name);
            // A long text is shortened, never widens the window: the details are in the hover text.
            label->setMinimumWidth(MIN_FIELD_WIDTH);
            addWidget(label);
        }
        const QString text = QString::fromStdString(entry.text);
        if (label->text() != text) {
            label->setText(text);
            // The layout shortens the other fields first.
            label->setMinimumWidth(entry.whole ? label->sizeHint().width() : MIN_FIELD_WIDTH);
        }
        const QString style = styleFor(entry.level);
        if (label->styleSheet() != style)
            label->setStyleSheet(style);
        label->setToolTip(QString::fromStdString(entry.details));
        label->setVisible(entry.visible);
    }
}
