#pragma once

// Dialog 113 "连接": asks the operator for the camera's address. The caller puts the current
// address into m_address, runs the dialog and, when it was confirmed, takes m_address back.
// Any text is accepted, the empty one included; the edit holds at most 31 characters, as the
// camera address does.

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

protected:
    void DoDataExchange(DataExchange& exchange) override;

private:
    std::unique_ptr<Ui::Dialog113> m_ui;
};
