#include "app/StationStatusBar.h"

#include <algorithm>
#include <functional>

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>

namespace {

constexpr int FIELD_SPACING = 4;

// A field shows its whole text or its brief one, whichever the bar has room for; label->text()
// keeps the whole text. Should the room still be short, the text ends in "…" instead of a glyph
// cut in half.
class StatusFieldLabel final : public QLabel {
public:
    using QLabel::QLabel;

    void setBrief(const QString& brief) { m_brief = brief; }
    const QString& brief() const { return m_brief; }
    void setFit(FieldFit fit) { m_fit = fit; }
    FieldFit fit() const { return m_fit; }
    QString shownText() const { return m_fit == FieldFit::Brief ? m_brief : text(); }
    // The width the label needs for text, with its padding and frame.
    int widthFor(const QString& shown)
    {
        if (shown.isEmpty())
            return 0;
        // The style sheet's padding counts once it is applied.
        ensurePolished();
        return sizeHint().width() - fontMetrics().horizontalAdvance(text()) +
               fontMetrics().horizontalAdvance(shown);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QFrame::paintEvent(event);
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(shownText(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown,
                              foregroundRole());
    }

private:
    QString m_brief;
    FieldFit m_fit = FieldFit::Whole;
};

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

// The row of fields: placed by hand, so that a narrow bar shortens or hides fields by their
// importance instead of cutting whichever comes last.
class FieldRow final : public QWidget {
public:
    FieldRow(QWidget* parent, const QString& fieldStyle) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // One height from the start, whatever the fields will say: the bar never changes the
        // height it takes from the views.
        StatusFieldLabel probe(QCoreApplication::translate("StationStatusBar", "相机 fps"), this);
        probe.setStyleSheet(fieldStyle);
        probe.ensurePolished();
        m_height = probe.sizeHint().height();
    }

    std::function<void()> onResize;

    QSize sizeHint() const override
    {
        int width = 0;
        for (const auto* label : findChildren<StatusFieldLabel*>(Qt::FindDirectChildrenOnly))
            width += label->sizeHint().width() + FIELD_SPACING;
        return QSize(width, m_height);
    }
    QSize minimumSizeHint() const override { return QSize(0, m_height); }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (onResize)
            onResize();
    }

private:
    int m_height = 0;
};

} // namespace

StationStatusBar::StationStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("stationStatusBar"));
    setSizeGripEnabled(false);
    auto* row = new FieldRow(this, styleFor(StatusLevel::Failure));
    row->onResize = [this] { layoutFields(); };
    m_row = row;
    addWidget(row, 1);
}

QLabel* StationStatusBar::field(const QString& name) const
{
    return m_row->findChild<QLabel*>(name, Qt::FindDirectChildrenOnly);
}

void StationStatusBar::setFields(const std::vector<StatusField>& fields)
{
    for (const StatusField& entry : fields) {
        const QString name = QString::fromStdString(entry.name);
        auto* label = static_cast<StatusFieldLabel*>(field(name));
        if (!label) {
            label = new StatusFieldLabel(m_row);
            label->setObjectName(name);
            label->setProperty("priority", statusPriority(entry.name));
            m_order.push_back(label);
        }
        const QString text = QString::fromStdString(entry.text);
        if (label->text() != text)
            label->setText(text);
        label->setBrief(QString::fromStdString(entry.brief));
        const QString style = styleFor(entry.level);
        if (label->styleSheet() != style)
            label->setStyleSheet(style);
        label->setProperty("loud", entry.level != StatusLevel::Normal);
        label->setToolTip(QString::fromStdString(entry.details));
        label->setProperty("wanted", entry.visible);
    }
    m_row->updateGeometry();
    layoutFields();
}

void StationStatusBar::layoutFields()
{
    std::vector<StatusFieldLabel*> wanted;
    for (QLabel* label : m_order)
        if (label->property("wanted").toBool())
            wanted.push_back(static_cast<StatusFieldLabel*>(label));
    std::vector<StatusFieldLabel*> byPriority = wanted;
    std::stable_sort(byPriority.begin(), byPriority.end(), [](QLabel* a, QLabel* b) {
        return a->property("priority").toInt() < b->property("priority").toInt();
    });
    std::vector<FieldSpace> spaces;
    for (StatusFieldLabel* label : byPriority)
        spaces.push_back(
            {label->widthFor(label->text()) + FIELD_SPACING,
             label->brief().isEmpty() ? 0 : label->widthFor(label->brief()) + FIELD_SPACING,
             label->property("loud").toBool()});
    const std::vector<FieldFit> fits = fitFields(spaces, m_row->width());
    for (size_t i = 0; i < byPriority.size(); ++i)
        byPriority[i]->setFit(fits[i]);

    // Left to right in the bar's own order.
    int x = 0;
    for (QLabel* plain : m_order) {
        auto* label = static_cast<StatusFieldLabel*>(plain);
        const bool shown = label->property("wanted").toBool() && label->fit() != FieldFit::Hidden;
        label->setVisible(shown);
        label->setProperty("shownText", shown ? label->shownText() : QString());
        if (!shown)
            continue;
        const int width = label->widthFor(label->shownText());
        label->setGeometry(x, 0, width, m_row->height());
        label->update();
        x += width + FIELD_SPACING;
    }
}
