#include "platform/ui/MessageBox.h"

#include <utility>

#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSpacerItem>

#include "platform/ui/Fonts.h"
#include "platform/ui/GuiThread.h"

namespace {

// Touched on the GUI thread only, like the boxes themselves.
MessageBoxHook& currentHook()
{
    static MessageBoxHook hook;
    return hook;
}

// A box is as wide as its text, and a window manager cuts a caption wider than the window:
// the box is widened to hold its caption beside the title bar's buttons.
void fitCaption(QMessageBox& box)
{
    constexpr int TITLE_BAR_BUTTONS = 160;
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    const int width = box.fontMetrics().horizontalAdvance(box.windowTitle()) + TITLE_BAR_BUTTONS;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

QuestionBoxHook& currentQuestionHook()
{
    static QuestionBoxHook hook;
    return hook;
}

} // namespace

bool askYesNo(QWidget* parent, const QString& text, const QString& caption)
{
    GUI_THREAD_ONLY();
    if (const QuestionBoxHook& hook = currentQuestionHook())
        return hook(parent, text, caption);
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.setFont(dialogFont());
    fitCaption(box);
    return box.exec() == QMessageBox::Yes;
}

QuestionBoxHook setQuestionBoxHook(QuestionBoxHook hook)
{
    return std::exchange(currentQuestionHook(), std::move(hook));
}

void showMessageBox(QWidget* parent, const QString& text, const QString& caption)
{
    GUI_THREAD_ONLY();
    if (const MessageBoxHook& hook = currentHook()) {
        hook(parent, text, caption);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.setFont(dialogFont());
    fitCaption(box);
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
