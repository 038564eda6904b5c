#include "config/dialogs/CDialogConnection.h"

#include "ui_dialog113.h"

CDialogConnection::CDialogConnection(QWidget* parent)
    : DataDialog(parent), m_ui(std::make_unique<Ui::Dialog113>())
{
    m_ui->setupUi(this);
    setFixedSize(size());
    connectButtons(m_ui->button1, m_ui->button2);
}

CDialogConnection::~CDialogConnection() = default;

void CDialogConnection::DoDataExchange(DataExchange& exchange)
{
    exchange.text(m_ui->edit1022, m_address);
}
