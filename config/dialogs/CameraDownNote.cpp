/*
 * Adds a red, word-wrapped warning label under a dialog's existing controls and grows the dialog
 * to show it. A repeat call on the same dialog finds the label by its object name and only
 * replaces its text, so the dialog grows only once.
 */
#include "config/dialogs/CameraDownNote.h"

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>

QLabel* addCameraDownNote(QDialog& dialog, const QString& text)
{
    auto* note = dialog.findChild<QLabel*>(QLatin1String(CAMERA_DOWN_NOTE));
    if (note) {
        note->setText(text);
        return note;
    }
    note = new QLabel(text, &dialog);
    note->setObjectName(QLatin1String(CAMERA_DOWN_NOTE));
    note->setStyleSheet(QStringLiteral("QLabel { color: #c00000; }"));
    note->setWordWrap(true);
    // The width leaves 8 pixels on each side. The height is the wrapped text's measured height
    // plus 4, and the label is placed at the old bottom edge.
    const int width = dialog.width() - 16;
    const int height = QFontMetrics(note->font())
                           .boundingRect(0, 0, width, 1000, Qt::TextWordWrap, text)
                           .height() +
                       4;
    note->setGeometry(8, dialog.height(), width, height);
    dialog.setFixedSize(dialog.width(), dialog.height() + height + 6);
    note->show();
    return note;
}
