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

QuestionBoxHook& currentQuestionHook()
{
    static QuestionBoxHook hook;
    return hook;
}

} // namespace

bool askYesNo(QWidget* parent, const QString& text, const QString& caption)
{
    if (const QuestionBoxHook& hook = currentQuestionHook())
        return hook(parent, text, caption);
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.setFont(dialogFont());
    return box.exec() == QMessageBox::Yes;
}

QuestionBoxHook setQuestionBoxHook(QuestionBoxHook hook)
{
    return std::exchange(currentQuestionHook(), std::move(hook));
}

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
