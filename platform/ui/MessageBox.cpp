#include "platform/ui/MessageBox.h"

#include <utility>

#include <QGuiApplication>
#include <QMessageBox>

#include "platform/ui/Fonts.h"

namespace {

// Touched on the GUI thread only, like the boxes themselves.
MessageBoxHook& currentHook()
{
    static MessageBoxHook hook;
    return hook;
}

} // namespace

void showMessageBox(QWidget* parent, const QString& text, const QString& caption)
{
    if (const MessageBoxHook& hook = currentHook()) {
        hook(parent, text, caption);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.setFont(dialogFont());
    box.exec();
}

MessageBoxHook setMessageBoxHook(MessageBoxHook hook)
{
    return std::exchange(currentHook(), std::move(hook));
}

QString applicationTitle()
{
    // Without a display name of its own the application reports its executable's name.
    const QString title = QGuiApplication::applicationDisplayName();
    return title.isEmpty() || title == QCoreApplication::applicationName()
               ? QStringLiteral("TORVEX")
               : title;
}
