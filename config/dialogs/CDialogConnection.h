#pragma once

// Dialog 113 "连接": asks the operator for the camera's address. The caller puts the current
// address into m_address, runs the dialog and, when it was confirmed, takes m_address back.
// The edit holds at most 31 characters, as the camera address does. OK refuses, with a
// message, an empty address and one with characters that neither an IPv4 address nor a host
// name can hold; the name itself is not looked up here (that would block the window).

#include <memory>

#include <QString>

#include "platform/ui/DataDialog.h"

namespace Ui {
class Dialog113;
}

class CDialogConnection final : public DataDialog {
    Q_OBJECT
public:
    explicit CDialogConnection(QWidget* parent = nullptr);
    ~CDialogConnection() override;

    QString m_address; // exchanged with edit 1022

    void OnOK() override;

    // The message for an address OK refuses; empty when the text may be an address (blanks
    // around it are dropped).
    static QString addressProblem(const QString& text);

protected:
    void DoDataExchange(DataExchange& exchange) override;

private:
    std::unique_ptr<Ui::Dialog113> m_ui;
};
