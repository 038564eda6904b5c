#include "platform/ui/Ipv4AddressEdit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>

namespace {

// One field: empty, or one to three digits worth at most 255. Anything else is refused as
// it is typed, so a field can never hold a value that does not fit a byte.
class ByteFieldValidator final : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int& /*position*/) const override
    {
        if (input.size() > 3)
            return Invalid;
        int value = 0;
        for (const QChar c : input) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
            value = value * 10 + (c.unicode() - '0');
        }
        return value <= 255 ? Acceptable : Invalid;
    }
};

} // namespace

Ipv4AddressEdit::Ipv4AddressEdit(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* validator = new ByteFieldValidator(this);
    for (int i = 0; i < FIELD_COUNT; ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            layout->addWidget(dot);
        }
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("field%1").arg(i));
        edit->setMaxLength(3);
        edit->setValidator(validator);
        edit->setAlignment(Qt::AlignCenter);
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textEdited, this, [this, i] { onFieldEdited(i); });
        layout->addWidget(edit, 1);
        m_fields[static_cast<size_t>(i)] = edit;
    }
    setFocusProxy(m_fields[0]);
}

void Ipv4AddressEdit::setAddress(uint32_t hostOrder)
{
    for (int i = 0; i < FIELD_COUNT; ++i) {
        const uint32_t byte = (hostOrder >> (8 * (FIELD_COUNT - 1 - i))) & 0xFFu;
        m_fields[static_cast<size_t>(i)]->setText(QString::number(byte));
    }
}

std::array<uint8_t, Ipv4AddressEdit::FIELD_COUNT> Ipv4AddressEdit::fields() const
{
    std::array<uint8_t, FIELD_COUNT> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The validator keeps every field empty or within 0..255; an empty field reads 0.
        const int value = m_fields[i]->text().toInt();
        bytes[i] = static_cast<uint8_t>(value >= 0 && value <= 255 ? value : 0);
    }
    return bytes;
}

uint32_t Ipv4AddressEdit::address() const
{
    uint32_t value = 0;
    for (const uint8_t byte : fields())
        value = (value << 8) | byte;
    return value;
}

bool Ipv4AddressEdit::isBlank() const
{
    for (const QLineEdit* edit : m_fields) {
        if (!edit->text().isEmpty())
            return false;
    }
    return true;
}

void Ipv4AddressEdit::clear()
{
    for (QLineEdit* edit : m_fields)
        edit->clear();
}

void Ipv4AddressEdit::onFieldEdited(int index)
{
    // A full field moves on to the next one, as typing an address expects.
    QLineEdit* edit = m_fields[static_cast<size_t>(index)];
    if (edit->text().size() == 3 && edit->cursorPosition() == 3 && index + 1 < FIELD_COUNT) {
        QLineEdit* next = m_fields[static_cast<size_t>(index + 1)];
        next->setFocus();
        next->selectAll();
    }
}

bool Ipv4AddressEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    for (int i = 0; i < FIELD_COUNT; ++i) {
        QLineEdit* edit = m_fields[static_cast<size_t>(i)];
        if (edit != watched)
            continue;
        const bool dot = key->key() == Qt::Key_Period;
        const bool backOut = key->key() == Qt::Key_Backspace && edit->cursorPosition() == 0 &&
                             !edit->hasSelectedText();
        if (dot && i + 1 < FIELD_COUNT && !edit->text().isEmpty()) {
            QLineEdit* next = m_fields[static_cast<size_t>(i + 1)];
            next->setFocus();
            next->selectAll();
            return true;
        }
        if (dot)
            return true; // a dot never enters a field
        if (backOut && i > 0) {
            QLineEdit* previous = m_fields[static_cast<size_t>(i - 1)];
            previous->setFocus();
            previous->setCursorPosition(previous->text().size());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
