#pragma once

// Base of the configuration dialogs: a modal dialog whose behaviour lies in three steps, as
// in the framework the dialogs were designed for: the data exchange between members and
// controls, the opening step (OnInitDialog, run once just before the dialog first shows) and
// the confirming step (OnOK, run by the OK button and the Enter key; it ends the dialog only
// when it calls EndDialog). Cancel, Escape and the close box end it without any action.

#include <QDialog>

#include "platform/ui/DataExchange.h"

class QAbstractButton;

class DataDialog : public QDialog {
    Q_OBJECT
public:
    explicit DataDialog(QWidget* parent = nullptr);

    // Shows the members in the controls; true.
    virtual bool OnInitDialog();
    // Takes the controls into the members and ends the dialog as confirmed when they all
    // held what they should.
    virtual void OnOK();
    virtual void OnCancel();

    // Runs DoDataExchange in one direction; false when a control was rejected.
    bool UpdateData(bool saveAndValidate = true);
    void EndDialog(int result);

    void setVisible(bool visible) override;
    void accept() override;
    void reject() override;

protected:
    virtual void DoDataExchange(DataExchange& exchange);
    // Wires the template's OK and Cancel buttons (OK becomes the default button).
    void connectButtons(QAbstractButton* ok, QAbstractButton* cancel);

private:
    bool m_opened = false;
};
