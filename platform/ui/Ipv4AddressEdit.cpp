/*
 * Builds the address control from four line edits separated by dot labels; all four share one
 * validator and are watched by this widget's event filter. Key presses go to handleKey, which
 * moves the focus between fields, swallows dots, fills every field from a pasted dotted address
 * and acts on all four after select-all. User edits go to onFieldEdited, which moves on from a
 * full field. Two members link these paths: m_advancedTo lives for exactly one key, and
 * m_wholeSelected lives until a mouse press or a key it does not handle.
 */
#include "platform/ui/Ipv4AddressEdit.h"

#include <algorithm>
#include <utility>

#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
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
        // More than three characters is refused before any arithmetic, so the value computed below
        // never exceeds 999.
        if (input.size() > 3)
            return Invalid;
        int value = 0;
        for (const QChar c : input) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
            value = value * 10 + (c.unicode() - '0');
        }
        // Typing "6" after "25" gives "256": it is refused, and the field keeps "25".
        return value <= 255 ? Acceptable : Invalid;
    }
};

} // namespace

Ipv4AddressEdit::Ipv4AddressEdit(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // One validator, owned by this widget, serves all four fields, since validate keeps no state
    // of its own.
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
        // Wide enough for four zero digits, one more than the field may hold.
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
        // The filter sees each key before the field does; when it returns true, the field never
        // gets the key.
        edit->installEventFilter(this);
        // textEdited fires only for user edits and not for setText, so setAddress and
        // setAddressText never trigger moving on.
        connect(edit, &QLineEdit::textEdited, this, [this, i] { onFieldEdited(i); });
        layout->addWidget(edit, 1);
        m_fields[static_cast<size_t>(i)] = edit;
    }
    // Focusing the control puts the focus into the first field.
    setFocusProxy(m_fields[0]);
}

void Ipv4AddressEdit::setAddress(uint32_t hostOrder)
{
    for (int i = 0; i < FIELD_COUNT; ++i) {
        // 0xC0A80001 gives 192, 168, 0 and 1, taking the bytes from the most significant down.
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
    // Each byte is shifted in at the bottom, so the first field ends up most significant: 192,
    // 168, 0, 1 gives 0xC0A80001.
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

bool Ipv4AddressEdit::setAddressText(const QString& text)
{
    // "1.2.3" splits into three parts and is refused; in "1..2.3" the empty part is refused below.
    const QStringList octets = text.trimmed().split(QLatin1Char('.'));
    if (octets.size() != FIELD_COUNT)
        return false;
    uint32_t value = 0;
    for (const QString& octet : octets) {
        bool ok = false;
        const uint number = octet.toUInt(&ok);
        // toUInt would take blanks and a sign inside an octet; an address has only digits.
        if (!ok || octet.isEmpty() || octet.size() > 3 || number > 255 ||
            !std::all_of(octet.begin(), octet.end(), [](QChar c) { return c.isDigit(); }))
            return false;
        value = (value << 8) | number;
    }
    // Reached only after all four octets pass, so refused text leaves every field unchanged.
    setAddress(value);
    return true;
}

void Ipv4AddressEdit::enterField(int index, bool selectAll)
{
    QLineEdit* edit = m_fields[static_cast<size_t>(index)];
    edit->setFocus(Qt::OtherFocusReason);
    if (selectAll)
        edit->selectAll();
    else
        edit->setCursorPosition(static_cast<int>(edit->text().size()));
}

void Ipv4AddressEdit::selectWholeAddress()
{
    // handleKey then applies the next digit, Backspace or Delete to the whole address.
    m_wholeSelected = true;
    for (QLineEdit* edit : m_fields)
        edit->selectAll();
}

void Ipv4AddressEdit::dropWholeSelection()
{
    if (!m_wholeSelected)
        return;
    m_wholeSelected = false;
    for (QLineEdit* edit : m_fields) {
        // The field holding the focus keeps its selection; only the other fields lose their
        // highlight.
        if (!edit->hasFocus())
            edit->deselect();
    }
}

void Ipv4AddressEdit::onFieldEdited(int index)
{
    // A full field moves on to the next one, as typing an address expects.
    QLineEdit* edit = m_fields[static_cast<size_t>(index)];
    // The cursor check stops the focus jumping when a digit is edited inside a full field. Typing
    // "2" after "19" gives "192" with the cursor at 3, which moves on. The last field never moves
    // on.
    if (edit->text().size() == 3 && edit->cursorPosition() == 3 && index + 1 < FIELD_COUNT) {
        enterField(index + 1, true);
        // Remembered so that a "." typed as the very next key is swallowed instead of moving on a
        // second time.
        m_advancedTo = index + 1;
    }
}

bool Ipv4AddressEdit::handleKey(int index, const QKeyEvent& key)
{
    QLineEdit* edit = m_fields[static_cast<size_t>(index)];
    // Cleared on every key in any field, so only the key right after the automatic move sees it.
    const bool advanced = std::exchange(m_advancedTo, -1) == index;

    if (key.matches(QKeySequence::SelectAll)) {
        selectWholeAddress();
        return true;
    }
    if (key.matches(QKeySequence::Paste)) {
        dropWholeSelection();
        const QClipboard* clipboard = QGuiApplication::clipboard();
        // When the paste succeeds, the key is consumed and the cursor ends in the last field.
        // Otherwise the field pastes into itself, still subject to its validator.
        if (clipboard && setAddressText(clipboard->text())) {
            enterField(FIELD_COUNT - 1, false);
            return true;
        }
        return false; // a number for this field alone, or refused by its validator
    }
    if (m_wholeSelected) {
        const QString text = key.text();
        const bool digit = text.size() == 1 && text.front().isDigit();
        if (digit || key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete) {
            m_wholeSelected = false;
            clear();
            enterField(0, false);
            // A digit starts the new address in field 0; Backspace or Delete only leaves all four
            // fields empty.
            if (digit)
                m_fields[0]->insert(text);
            return true;
        }
        // Any other key ends the whole-address mode and is then handled as a normal key in its
        // field.
        dropWholeSelection();
    }

    const int position = edit->cursorPosition();
    // While text is selected, neither flag is set, so arrows and Backspace act inside the field.
    const bool atEnd = !edit->hasSelectedText() && position == edit->text().size();
    const bool atStart = !edit->hasSelectedText() && position == 0;
    switch (key.key()) {
    case Qt::Key_Period:
        // Right after a full field moved on, the "." the operator types next belongs to it.
        if (!advanced && index + 1 < FIELD_COUNT && !edit->text().isEmpty())
            enterField(index + 1, true);
        return true; // a dot never enters a field
    // The next field gets the focus with its cursor at the start, unlike enterField, which places
    // it at the end.
    case Qt::Key_Right:
        if (atEnd && index + 1 < FIELD_COUNT) {
            m_fields[static_cast<size_t>(index + 1)]->setFocus(Qt::OtherFocusReason);
            m_fields[static_cast<size_t>(index + 1)]->setCursorPosition(0);
            return true;
        }
        return false;
    case Qt::Key_Left:
    case Qt::Key_Backspace:
        // The previous field's text is kept: Backspace at a field's start only moves back, and the
        // key is consumed.
        if (atStart && index > 0) {
            enterField(index - 1, false);
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool Ipv4AddressEdit::eventFilter(QObject* watched, QEvent* event)
{
    // A press in any field ends the whole-address mode and is not consumed.
    if (event->type() == QEvent::MouseButtonPress)
        dropWholeSelection();
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    for (int i = 0; i < FIELD_COUNT; ++i) {
        // When handleKey declines, the base filter passes the key on to the field for normal
        // editing.
        if (m_fields[static_cast<size_t>(i)] == watched)
            return handleKey(i, *static_cast<QKeyEvent*>(event)) ||
                   QWidget::eventFilter(watched, event);
    }
    return QWidget::eventFilter(watched, event);
}
