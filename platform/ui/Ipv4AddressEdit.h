#pragma once

// The four-field IPv4 address entry control: four fields of 0 to 255, each of which may be
// left blank. Set from a host-order 32-bit value (first number in the most significant
// byte); read back as four bytes, a blank field counting as 0.

#include <array>
#include <cstdint>

#include <QWidget>

class QLineEdit;

class Ipv4AddressEdit final : public QWidget {
    Q_OBJECT
public:
    static constexpr int FIELD_COUNT = 4;

    explicit Ipv4AddressEdit(QWidget* parent = nullptr);

    // Fills all four fields (none stays blank).
    void setAddress(uint32_t hostOrder);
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

    std::array<QLineEdit*, FIELD_COUNT> m_fields{};
};
