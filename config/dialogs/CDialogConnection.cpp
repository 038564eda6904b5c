/*
 * The caller fills m_address, and the dialog's data exchange moves it into and out of edit 1022.
 * OK refuses the address when addressProblem returns a message, shows that message and selects the
 * edit for correction. Otherwise the trimmed text is stored back and the dialog closes accepted.
 */
#include "config/dialogs/CDialogConnection.h"

#include "platform/ui/MessageBox.h"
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

QString CDialogConnection::addressProblem(const QString& text)
{
    // Blanks around the text are ignored both in the check and in the value kept.
    const QString address = text.trimmed();
    if (address.isEmpty())
        return tr("请输入相机的 IP 地址或主机名。");
    // Checks character by character: "cam_1", for example, is refused at '_'.
    for (const QChar c : address) {
        // Dotted digits, or a host name's letters, digits, hyphens and dots.
        const bool allowed = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                             (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                             (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                             c == QLatin1Char('.') || c == QLatin1Char('-');
        if (!allowed)
            return tr("地址 \"%1\" 中含有 IP 地址和主机名都不能含有的字符 \"%2\"。")
                .arg(address, QString(c));
    }
    return {};
}

void CDialogConnection::OnOK()
{
    // UpdateData(true) copies the edit into m_address; when it fails the dialog stays open.
    if (!UpdateData(true))
        return;
    const QString problem = addressProblem(m_address);
    if (!problem.isEmpty()) {
        showMessageBox(this, problem, applicationTitle());
        m_ui->edit1022->setFocus();
        m_ui->edit1022->selectAll();
        return;
    }
    // The trimmed text is stored so the caller never receives surrounding blanks.
    m_address = m_address.trimmed();
    EndDialog(Accepted);
}
