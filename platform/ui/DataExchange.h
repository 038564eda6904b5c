#pragma once

// Data exchange between a dialog's members and its controls, in the framework's manner: one
// call per control, in a fixed order, either showing the members (ToControls) or taking the
// controls back into them (FromControls). A control that does not hold a number when read
// shows the framework's own prompt, gets the focus and stops the exchange there: the calls
// after it change nothing, so the members after it keep their values.

#include <cstdint>

#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;

// The prompts the framework shows for a field that does not hold a number, and the one for a
// port outside 0 to 65535. A prompt is headed by the name of its field when the dialog gives
// one: "端口: 请输入一个整数。". Source texts: translated where they are shown.
inline constexpr const char* PROMPT_INTEGER = QT_TRANSLATE_NOOP("DataExchange", "请输入一个整数。");
inline constexpr const char* PROMPT_NUMBER = QT_TRANSLATE_NOOP("DataExchange", "请输入一个数字。");
inline constexpr const char* PROMPT_PORT =
    QT_TRANSLATE_NOOP("DataExchange", "请输入 0 到 65535 之间的整数。");
inline constexpr const char* PROMPT_POSITIVE =
    QT_TRANSLATE_NOOP("DataExchange", "请输入一个正整数。");

// "请输入 low 到 high 之间的整数。"; PROMPT_POSITIVE for 1 up to the 32-bit limit.
QString rangePrompt(int32_t low, int32_t high);

// "field: prompt", or the prompt alone for an unnamed field.
QString promptText(const QString& field, const QString& prompt);

// Decimal integer as the framework reads "%d": blanks around one optionally signed run of
// digits, nothing else; the value must fit 32 bits.
bool parseInteger(const QString& text, int32_t& value);
// Number as the framework reads "%lf": blanks around one decimal or exponent number.
bool parseNumber(const QString& text, double& value);
// A float shown as the framework shows it: "%.*g" with 6 significant digits.
QString formatNumber(float value);

class DataExchange final {
public:
    enum Direction { ToControls, FromControls };

    // dialog is the parent of the prompts.
    DataExchange(QWidget* dialog, Direction direction);

    Direction direction() const { return m_direction; }
    bool saving() const { return m_direction == FromControls; }
    // False once a control was rejected; the exchange has then stopped.
    bool ok() const { return !m_failed; }

    // Each returns ok() after its control: false when this control or an earlier one failed.
    bool text(QLineEdit* edit, QString& value);
    // field names the control in its prompt.
    bool integer(QLineEdit* edit, int32_t& value, const QString& field = {}); // "%d"
    bool number(QLineEdit* edit, float& value, const QString& field = {});    // "%.*g" / "%lf"
    // An integer of low to high; anything else prompts with rangePrompt.
    bool integerInRange(QLineEdit* edit, int32_t& value, int32_t low, int32_t high,
                        const QString& field = {});
    // An integer of 0 to 65535.
    bool port(QLineEdit* edit, int32_t& value, const QString& field = {});
    bool check(QCheckBox* box, int32_t& value);      // 0 or 1
    bool listIndex(QComboBox* list, int32_t& value); // -1 when none is selected
    // To the control: the first item beginning with value (case-insensitive), else none.
    // From the control: the selected item's text, empty when none is selected.
    bool listString(QComboBox* list, QString& value);

private:
    void fail(QLineEdit* edit, const QString& field, const char* prompt);
    void fail(QLineEdit* edit, const QString& field, const QString& prompt);

    QWidget* m_dialog;
    Direction m_direction;
    bool m_failed = false;
};

// Shows one of the prompts above as the framework's message box, with the application title
// as caption. Goes through the message box hook (platform/ui/MessageBox.h).
void showDataExchangePrompt(QWidget* parent, const char* prompt, const QString& field = {});
