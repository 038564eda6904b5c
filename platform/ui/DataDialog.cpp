#include "platform/ui/DataDialog.h"

#include <QAbstractButton>
#include <QPushButton>

#include "platform/ui/Fonts.h"

DataDialog::DataDialog(QWidget* parent) : QDialog(parent)
{
    setFont(dialogFont());
    setModal(true);
}

bool DataDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void DataDialog::OnOK()
{
    if (UpdateData(true))
        EndDialog(Accepted);
}

void DataDialog::OnCancel()
{
    EndDialog(Rejected);
}

bool DataDialog::UpdateData(bool saveAndValidate)
{
    DataExchange exchange(this,
                          saveAndValidate ? DataExchange::FromControls : DataExchange::ToControls);
    DoDataExchange(exchange);
    return exchange.ok();
}

void DataDialog::EndDialog(int result)
{
    QDialog::done(result);
}

void DataDialog::setVisible(bool visible)
{
    // The opening step runs before the dialog is first seen, whether it is shown by exec(),
    // open() or show(); its result only says who set the focus, so the dialog opens anyway.
    if (visible && !m_opened) {
        m_opened = true;
        OnInitDialog();
    }
    QDialog::setVisible(visible);
}

void DataDialog::accept()
{
    OnOK();
}

void DataDialog::reject()
{
    OnCancel();
}

void DataDialog::DoDataExchange(DataExchange& /*exchange*/) {}

void DataDialog::connectButtons(QAbstractButton* ok, QAbstractButton* cancel)
{
    if (auto* push = qobject_cast<QPushButton*>(ok)) {
        push->setDefault(true);
        push->setAutoDefault(true);
    }
    connect(ok, &QAbstractButton::clicked, this, &DataDialog::accept);
    connect(cancel, &QAbstractButton::clicked, this, &DataDialog::reject);
}
