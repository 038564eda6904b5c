#pragma once

// The framework's message box with an OK button. Every modal message of the client goes
// through one replaceable hook, so headless tests and unattended runs can take the text
// instead of blocking on a box nobody will click.

#include <functional>

#include <QString>

class QWidget;

using MessageBoxHook =
    std::function<void(QWidget* parent, const QString& text, const QString& caption)>;

// Shows the box modally (GUI thread only), or hands it to the installed hook.
void showMessageBox(QWidget* parent, const QString& text, const QString& caption);

// Installs a hook (an empty one restores the real box) and returns the previous one.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);

// A question with Yes and No buttons, No the default (Escape and the close box answer No).
// True for Yes. Goes through its own hook like the message box.
using QuestionBoxHook =
    std::function<bool(QWidget* parent, const QString& text, const QString& caption)>;
bool askYesNo(QWidget* parent, const QString& text, const QString& caption);
QuestionBoxHook setQuestionBoxHook(QuestionBoxHook hook);

// The caption the framework gives a box when its caller names none: the application title.
QString applicationTitle();
