#pragma once

// How a settings dialog refuses a value: the message naming the field, then the focus on the
// field with its text selected, so the operator can type over it at once. The dialog stays
// open and nothing is sent.

#include <QString>

class Ipv4AddressEdit;
class QLineEdit;
class QWidget;

// Always false, for `return refuseField(...)` in a check.
bool refuseField(QWidget* dialog, QLineEdit* field, const QString& text);

// An address control: the focus goes to its first blank field, else its first field.
bool refuseAddress(QWidget* dialog, Ipv4AddressEdit& control, const QString& text);

// Whether the operator left some but not all of the four fields blank: such an address would
// be taken with 0 for the blank fields.
bool partlyTyped(const Ipv4AddressEdit& control);
