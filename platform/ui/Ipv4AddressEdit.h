#pragma once

// The four-field IPv4 address entry control: four fields of 0 to 255, each of which may be
// left blank. Set from a host-order 32-bit value (first number in the most significant
// byte); read back as four bytes, a blank field counting as 0.
//
// Typing behaves as in common address editors: a full field moves on by itself and a "."
// typed right after that is swallowed; "." or Right at the end of a field moves on, Left or
// Backspace at its start goes back; pasting a dotted address fills all four fields; after
// select-all (Ctrl+A) the next digit starts a new address and Backspace or Delete clears it.

#include <array>
#include <cstdint>

#include <QWidget>

class QKeyEvent;
class QLineEdit;

class Ipv4AddressEdit final : public QWidget {
    Q_OBJECT
public:
    static constexpr int FIELD_COUNT = 4;

    explicit Ipv4AddressEdit(QWidget* parent = nullptr);

    // Fills all four fields (none stays blank).
    void setAddress(uint32_t hostOrder);
    // Fills all four fields from dotted text ("a.b.c.d", blanks around it allowed); false, and
    // nothing changed, for any other text.
    bool setAddressText(const QString& text);
    // The four fields as a host-order value; blank fields read as 0.
    uint32_t address() const;
    // The fields one by one, b1 first; blank fields read as 0.
    std::array<uint8_t, FIELD_COUNT> fields() const;
    // True when every field is blank.
    bool isBlank() const;
    void clear();

    // Field 0 to 3, left to right (keyboard and tests).
    QLineEdit* field(int index) const { return m_fields.at(static_cast<size_t>(index)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onFieldEdited(int index);
    bool handleKey(int index, const QKeyEvent& key);
    // Moves the focus into field index; the whole field selected, or the cursor at its end.
    void enterField(int index, bool selectAll);
    void selectWholeAddress();
    void dropWholeSelection();

    std::array<QLineEdit*, FIELD_COUNT> m_fields{};
    // The field the last full field moved on to by itself, until the next key (-1: none).
    int m_advancedTo = -1;
    // Ctrl+A selected the whole address: the next key acts on all four fields.
    bool m_wholeSelected = false;
};
