/*
 * Helpers for refusing a typed value: show the message box, then focus the offending line edit and
 * select its text. The refusal helpers return false so a check can return their result directly.
 */
#include "config/dialogs/FieldRefusal.h"

#include <QLineEdit>

#include "platform/ui/Ipv4AddressEdit.h"
#include "platform/ui/MessageBox.h"

bool refuseField(QWidget* dialog, QLineEdit* field, const QString& text)
{
    showMessageBox(dialog, text, applicationTitle());
    field->setFocus();
    field->selectAll();
    return false;
}

bool refuseAddress(QWidget* dialog, Ipv4AddressEdit& control, const QString& text)
{
    // When no field is blank, the focus falls back to field 0, so a fully typed but wrong address
    // selects its first part.
    QLineEdit* target = control.field(0);
    for (int i = 0; i < Ipv4AddressEdit::FIELD_COUNT; ++i) {
        if (control.field(i)->text().isEmpty()) {
            target = control.field(i);
            break;
        }
    }
    return refuseField(dialog, target, text);
}

bool partlyTyped(const Ipv4AddressEdit& control)
{
    int blank = 0;
    for (int i = 0; i < Ipv4AddressEdit::FIELD_COUNT; ++i)
        blank += control.field(i)->text().isEmpty() ? 1 : 0;
    // Zero blanks is a complete address and all blanks is an empty one; only the mix in between
    // counts.
    return blank > 0 && blank < Ipv4AddressEdit::FIELD_COUNT;
}
