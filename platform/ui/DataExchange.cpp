/*
 * Moves values between dialog controls and members in the direction chosen at construction, with
 * the text-to-number parsing behind it. When saving, each member function parses and checks its
 * control. The first rejection shows one message box, puts the focus on that field and sets
 * m_failed. After that, every later call returns false without touching its control or member, so
 * a DoDataExchange can call them in a row. Loading never fails and only writes controls.
 */
#include "platform/ui/DataExchange.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>

#include "platform/ui/MessageBox.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The text between leading and trailing blanks (only spaces and tabs count, as for the
// framework's scanner), without one leading '+': the scanner takes "+5" but not "+-5".
bool numberText(const QString& text, std::string& out)
{
    // Blanks are trimmed on the UTF-8 bytes, and only ASCII space and tab count. Example: two
    // spaces, +12 and a tab give 12. +-5 and ++5 are refused, and blank text leaves nothing and is
    // refused.
    const QByteArray bytes = text.toUtf8();
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && isBlank(bytes[begin]))
        ++begin;
    while (end > begin && isBlank(bytes[end - 1]))
        --end;
    out.assign(bytes.constData() + begin, static_cast<size_t>(end - begin));
    // from_chars does not accept a leading '+', so one is stripped here.
    if (!out.empty() && out.front() == '+') {
        out.erase(0, 1);
        if (!out.empty() && (out.front() == '+' || out.front() == '-'))
            return false;
    }
    return !out.empty();
}

} // namespace

bool parseInteger(const QString& text, int32_t& value)
{
    std::string digits;
    if (!numberText(text, digits))
        return false;
    int64_t parsed = 0;
    const char* first = digits.data();
    const char* last = first + digits.size();
    // Parsed into 64 bits, so a value such as 3000000000 still parses and is then refused by the
    // 32-bit check; beyond 64 bits, from_chars reports an error. Trailing text, as in 12abc,
    // leaves end short of last.
    const auto [end, error] = std::from_chars(first, last, parsed, 10);
    // Out of 32-bit range is refused rather than clamped: a clamped port would be written.
    if (error != std::errc() || end != last || parsed < std::numeric_limits<int32_t>::min() ||
        parsed > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

bool parseNumber(const QString& text, double& value)
{
    std::string number;
    if (!numberText(text, number))
        return false;
    double parsed = 0;
    const char* first = number.data();
    const char* last = first + number.size();
    // The general format accepts forms such as 1.5 and 2e3 but not hexadecimal. inf and nan parse
    // here and are then refused; 1e400 is refused as out of range.
    const auto [end, error] = std::from_chars(first, last, parsed, std::chars_format::general);
    // Infinity and NaN are not numbers an operator types, and would not survive as JSON.
    if (error != std::errc() || end != last || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

QString formatNumber(float value)
{
    // Six significant digits: 0.1f shows as 0.1, and 1234567 as 1.23457e+06.
    return QString::asprintf("%.*g", 6, static_cast<double>(value));
}

QString promptText(const QString& field, const QString& prompt)
{
    return field.isEmpty() ? prompt : field + QStringLiteral(": ") + prompt;
}

QString rangePrompt(int32_t low, int32_t high)
{
    // The full positive range gets its own prompt instead of an upper bound that no one types.
    if (low == 1 && high == std::numeric_limits<int32_t>::max())
        return QCoreApplication::translate("DataExchange", PROMPT_POSITIVE);
    return QCoreApplication::translate("DataExchange", "请输入 %1 到 %2 之间的整数。")
        .arg(low)
        .arg(high);
}

void showDataExchangePrompt(QWidget* parent, const char* prompt, const QString& field)
{
    showMessageBox(parent, promptText(field, QCoreApplication::translate("DataExchange", prompt)),
                   applicationTitle());
}

DataExchange::DataExchange(QWidget* dialog, Direction direction)
    : m_dialog(dialog), m_direction(direction)
{
}

void DataExchange::fail(QLineEdit* edit, const QString& field, const char* prompt)
{
    fail(edit, field, QCoreApplication::translate("DataExchange", prompt));
}

void DataExchange::fail(QLineEdit* edit, const QString& field, const QString& prompt)
{
    m_failed = true;
    // The box has m_dialog as its parent, so it appears over the dialog.
    showMessageBox(m_dialog, promptText(field, prompt), applicationTitle());
    // The operator is put back on the field to correct it.
    edit->setFocus();
    edit->selectAll();
}

bool DataExchange::text(QLineEdit* edit, QString& value)
{
    if (m_failed)
        return false;
    if (saving())
        value = edit->text();
    else
        edit->setText(value);
    return true;
}

bool DataExchange::integer(QLineEdit* edit, int32_t& value, const QString& field)
{
    if (m_failed)
        return false;
    // Loading writes the member's decimal text; nothing can fail there.
    if (!saving()) {
        edit->setText(QString::number(value));
        return true;
    }
    int32_t parsed = 0;
    // On failure the member keeps its old value.
    if (!parseInteger(edit->text(), parsed)) {
        fail(edit, field, PROMPT_INTEGER);
        return false;
    }
    value = parsed;
    return true;
}

bool DataExchange::integerInRange(QLineEdit* edit, int32_t& value, int32_t low, int32_t high,
                                  const QString& field)
{
    // Starts from value, so loading shows the member unchanged. The range is checked only when
    // saving, and value is written only after both checks pass.
    int32_t parsed = value;
    if (!integer(edit, parsed, field))
        return false;
    if (saving() && (parsed < low || parsed > high)) {
        fail(edit, field, rangePrompt(low, high));
        return false;
    }
    value = parsed;
    return true;
}

bool DataExchange::port(QLineEdit* edit, int32_t& value, const QString& field)
{
    // 0 is accepted, as well as 1 to 65535.
    return integerInRange(edit, value, 0, 65535, field);
}

bool DataExchange::number(QLineEdit* edit, float& value, const QString& field)
{
    if (m_failed)
        return false;
    if (!saving()) {
        edit->setText(formatNumber(value));
        return true;
    }
    double parsed = 0;
    // A value beyond the float range would turn into infinity when stored.
    if (!parseNumber(edit->text(), parsed) ||
        std::fabs(parsed) > static_cast<double>(std::numeric_limits<float>::max())) {
        fail(edit, field, PROMPT_NUMBER);
        return false;
    }
    value = static_cast<float>(parsed);
    return true;
}

bool DataExchange::check(QCheckBox* box, int32_t& value)
{
    if (m_failed)
        return false;
    if (saving())
        value = box->isChecked() ? 1 : 0;
    else
        box->setChecked(value != 0);
    return true;
}

bool DataExchange::listIndex(QComboBox* list, int32_t& value)
{
    if (m_failed)
        return false;
    if (saving())
        value = list->currentIndex();
    else
        list->setCurrentIndex(value >= 0 && value < list->count() ? value : -1);
    return true;
}

bool DataExchange::listString(QComboBox* list, QString& value)
{
    if (m_failed)
        return false;
    if (saving()) {
        // No selection saves an empty string.
        value = list->currentIndex() >= 0 ? list->currentText() : QString();
        return true;
    }
    int selected = -1;
    for (int i = 0; i < list->count(); ++i) {
        // The first item that starts with value, ignoring case, is selected; when none does, the
        // selection is cleared.
        if (list->itemText(i).startsWith(value, Qt::CaseInsensitive)) {
            selected = i;
            break;
        }
    }
    list->setCurrentIndex(selected);
    return true;
}
