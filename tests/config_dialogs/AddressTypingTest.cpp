// The address control as the operator types into it, key by key, in the two dialogs that use
// it. Keys go to whichever widget has the focus, as they would from a keyboard.

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include "SimFixture.h"
#include "config/dialogs/CDialogNetwork.h"
#include "config/dialogs/CDialogUpload.h"
#include "platform/ui/Ipv4AddressEdit.h"

namespace {

class AddressTyping : public SimDialogTest {};

// Plain characters are typed; <BS>, <DEL>, <LEFT>, <RIGHT> and <ALL> (Ctrl+A) are single keys;
// <PASTE:text> puts text on the clipboard and presses Ctrl+V.
void play(const QString& keys)
{
    for (qsizetype at = 0; at < keys.size();) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr) << "nothing has the focus";
        if (keys[at] != QLatin1Char('<')) {
            QTest::keyClick(target, keys[at].toLatin1());
            ++at;
            continue;
        }
        const qsizetype end = keys.indexOf(QLatin1Char('>'), at);
        const QString token = keys.mid(at + 1, end - at - 1);
        at = end + 1;
        if (token.startsWith(QLatin1String("PASTE:"))) {
            QGuiApplication::clipboard()->setText(token.mid(6));
            QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
        } else if (token == QLatin1String("ALL")) {
            QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
        } else {
            const Qt::Key key = token == QLatin1String("BS")     ? Qt::Key_Backspace
                                : token == QLatin1String("DEL")  ? Qt::Key_Delete
                                : token == QLatin1String("LEFT") ? Qt::Key_Left
                                                                 : Qt::Key_Right;
            QTest::keyClick(target, key);
        }
    }
}

QString fieldsOf(const Ipv4AddressEdit* edit)
{
    QStringList fields;
    for (int i = 0; i < Ipv4AddressEdit::FIELD_COUNT; ++i)
        fields << edit->field(i)->text();
    return fields.join(QLatin1Char('|'));
}

struct Typing {
    const char* keys;
    const char* fields; // the four fields after the keys, '|' between them
};

// Every case starts from 10.20.30.40 with the focus in the first field, its text selected
// (as Tab or a click-and-select leaves it).
const Typing TYPINGS[] = {
    {"192.168.1.100", "192|168|1|100"},
    {"172.116.254.3", "172|116|254|3"},
    {"10.0.0.5", "10|0|0|5"},
    {"1.2", "1|2|30|40"},
    {"192<BS><BS><BS><BS>9", "19||30|40"},
    {"1<RIGHT>1", "1|120|30|40"},
    {"<RIGHT><RIGHT>", "10|20|30|40"},
    {"<ALL>5..9", "5|9||"},
    {"5..9", "5|20|9|40"},
    {"<PASTE:192.168.1.100>", "192|168|1|100"},
    {"<PASTE: 172.116.254.3 >", "172|116|254|3"},
    {"<PASTE:1.2.3>", "10|20|30|40"},
    {"<PASTE:1.2.3.256>", "10|20|30|40"},
    {"<ALL>172.116.254.3", "172|116|254|3"},
    {"<ALL>5", "5|||"},
    {"<ALL><BS>", "|||"},
    {"<ALL><DEL>", "|||"},
    {"<ALL><PASTE:8.8.4.4>", "8|8|4|4"},
};

// Shows the dialog, puts the focus into the control's first field and plays each case.
void typeInto(QDialog& dialog, Ipv4AddressEdit* edit)
{
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    for (const Typing& t : TYPINGS) {
        edit->setAddress(0x0A141E28u); // 10.20.30.40
        edit->field(0)->setFocus();
        edit->field(0)->selectAll();
        QApplication::processEvents();
        play(QString::fromLatin1(t.keys));
        EXPECT_EQ(fieldsOf(edit), QString::fromLatin1(t.fields)) << t.keys;
        // Leave the whole-address selection of one case out of the next.
        QTest::keyClick(edit->field(0), Qt::Key_Home);
    }
    dialog.reject();
}

TEST_F(AddressTyping, NetworkDialogAddress)
{
    CDialogNetwork dialog;
    typeInto(dialog, dialog.m_ip);
}

TEST_F(AddressTyping, UploadDialogHostAddress)
{
    CDialogUpload dialog;
    typeInto(dialog, dialog.m_hostAddress[1]);
}

} // namespace
