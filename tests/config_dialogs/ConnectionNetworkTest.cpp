// The connection dialog and the network dialog's read-modify-write of "network_cfg".

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "SimFixture.h"
#include "config/dialogs/CDialogConnection.h"
#include "config/dialogs/CDialogNetwork.h"
#include "config/dialogs/CameraDownNote.h"
#include "platform/ui/Ipv4AddressEdit.h"

namespace {

// ConnectionDialog needs no simulated camera, so it uses the plain gtest fixture. NetworkDialog
// uses SimDialogTest for sim(), m_boxes, m_questions and the confirm helpers.
class ConnectionDialog : public ::testing::Test {};
class NetworkDialog : public SimDialogTest {};

// Runs the dialog modally; once it shows, notes what the edit shows, types text into it and
// presses the button.
int runConnection(CDialogConnection& dialog, const QString& text, const char* button,
                  QString& shownAtOpening)
{
    // singleShot(0) queues the lambda so that it runs inside exec()'s event loop once the dialog
    // is up; any code placed after exec() would only run once the dialog had closed. The reference
    // captures stay valid because exec() returns before this function does.
    QTimer::singleShot(0, &dialog, [&dialog, text, button, &shownAtOpening] {
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("edit1022"));
        shownAtOpening = edit->text();
        edit->setText(text);
        // The buttons are found by object name, "button1" or "button2", as the cases pass them.
        dialog.findChild<QPushButton*>(QString::fromLatin1(button))->click();
    });
    // The result is QDialog::Accepted or QDialog::Rejected, as the clicked button decides.
    return dialog.exec();
}

// A blank field shows as nothing between the dots, so a wholly blank control reads "...".
QString shown(const Ipv4AddressEdit* edit)
{
    QStringList fields;
    for (int i = 0; i < Ipv4AddressEdit::FIELD_COUNT; ++i)
        fields << edit->field(i)->text();
    return fields.join(QLatin1Char('.'));
}

} // namespace

TEST_F(ConnectionDialog, ConfirmTakesAnAddressOrHostNameAndCancelKeepsTheAddress)
{
    struct Case {
        const char* typed;
        const char* button;
        int result;
        const char* address;
    };
    // The second case shows that surrounding spaces are trimmed. The third shows that cancelling
    // keeps the old address even though the edit was changed.
    const Case cases[] = {
        {"10.0.0.5", "button1", QDialog::Accepted, "10.0.0.5"},
        {" camera-7.site ", "button1", QDialog::Accepted, "camera-7.site"},
        {"10.0.0.5", "button2", QDialog::Rejected, "192.168.1.100"},
    };
    for (const Case& c : cases) {
        // Each case gets a new dialog so no address carries over from the case before it.
        CDialogConnection dialog;
        dialog.m_address = QStringLiteral("192.168.1.100");
        QString shownAtOpening;
        EXPECT_EQ(runConnection(dialog, QString::fromLatin1(c.typed), c.button, shownAtOpening),
                  c.result)
            << c.typed << ' ' << c.button;
        EXPECT_EQ(shownAtOpening, QStringLiteral("192.168.1.100"));
        EXPECT_EQ(dialog.m_address, QString::fromLatin1(c.address)) << c.typed;
    }
}

// An empty address, or characters no IPv4 address or host name holds, are refused in the
// dialog itself: a message, the dialog stays open, the address is kept.
TEST_F(ConnectionDialog, RefusesEmptyAndImpossibleAddresses)
{
    struct Case {
        const char* typed;
        const char* message;
    };
    const Case cases[] = {
        {"", "请输入相机的 IP 地址或主机名。"},
        {"   ", "请输入相机的 IP 地址或主机名。"},
        {"192.168.1,100", "地址 \"192.168.1,100\" 中含有 IP 地址和主机名都不能含有的字符 \",\"。"},
        {"not an address",
         "地址 \"not an address\" 中含有 IP 地址和主机名都不能含有的字符 \" \"。"},
        {"相机", "地址 \"相机\" 中含有 IP 地址和主机名都不能含有的字符 \"相\"。"},
    };
    std::vector<QString> boxes;
    // The hook captures the local vector by reference; clearing it at the end keeps later tests
    // from writing into a destroyed vector.
    setMessageBoxHook(
        [&boxes](QWidget*, const QString& text, const QString&) { boxes.push_back(text); });
    for (const Case& c : cases) {
        boxes.clear();
        CDialogConnection dialog;
        dialog.m_address = QStringLiteral("192.168.1.100");
        dialog.show();
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("edit1022"));
        edit->setText(QString::fromUtf8(c.typed));
        // An empty spy after OnOK means the dialog was neither accepted nor rejected.
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.OnOK();
        EXPECT_TRUE(finished.isEmpty()) << c.typed;
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(boxes, std::vector<QString>{QString::fromUtf8(c.message)}) << c.typed;
        // After a refusal the whole text is selected, so the operator's next keys replace it.
        EXPECT_EQ(edit->selectedText(), edit->text());
        dialog.reject();
    }
    setMessageBoxHook({});
}

TEST_F(ConnectionDialog, ShowsTheAddressAndHoldsAtMost31Characters)
{
    CDialogConnection dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("连接"));
    dialog.m_address = QStringLiteral("192.168.1.100");
    dialog.OnInitDialog();
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("edit1022"));
    EXPECT_EQ(edit->text(), QStringLiteral("192.168.1.100"));

    // Forty nines are cut to the 31 that the edit holds, and OnOK stores the cut text.
    dialog.m_address = QString(40, QLatin1Char('9'));
    dialog.OnInitDialog();
    dialog.OnOK();
    EXPECT_EQ(dialog.m_address, QString(31, QLatin1Char('9')));
}

TEST_F(NetworkDialog, ShowsTheCameraSettingsAndInvalidTextsAsAllOnes)
{
    Json::Value network = sim().configObject("network_cfg");
    network["adpeters"][0]["ip"] = "10.1.2.3";
    network["adpeters"][0]["mask"] = "255.255.0.0";
    // The defaults are overwritten with an out-of-range number, a non-text member and a missing
    // member. Each of these must show as 255.255.255.255.
    network["defaultgateway"] = "10.1.300.1"; // a number above 255
    network["dns1"] = 53;                     // not a text
    network.removeMember("dns2");
    ASSERT_TRUE(sim().setConfigObject("network_cfg", network));

    CDialogNetwork dialog;
    EXPECT_TRUE(dialog.OnInitDialog());
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(shown(dialog.m_ip), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(shown(dialog.m_mask), QStringLiteral("255.255.0.0"));
    EXPECT_EQ(shown(dialog.m_gateway), QStringLiteral("255.255.255.255"));
    EXPECT_EQ(shown(dialog.m_dns1), QStringLiteral("255.255.255.255"));
    EXPECT_EQ(shown(dialog.m_dns2), QStringLiteral("255.255.255.255"));

    // Confirming untouched refuses the gateway, which lies outside the camera's subnet.
    EXPECT_FALSE(confirmEnds(dialog));
    EXPECT_EQ(m_boxes, std::vector<QString>{QStringLiteral(
                           "默认网关: 255.255.255.255 不在相机的子网 10.1.0.0/16 内。")});
    EXPECT_EQ(setsSinceStart("set_configure_network"), 0);
    // With a gateway given, the invalid name servers go back as 255.255.255.255.
    dialog.m_gateway->setAddressText(QStringLiteral("10.1.0.1"));
    // The -1 sentinel ensures the Accepted result really comes from confirmEnds.
    int result = -1;
    EXPECT_TRUE(confirmEnds(dialog, &result));
    EXPECT_EQ(result, QDialog::Accepted);
    const Json::Value sent = lastBody("set_configure_network", "network_cfg");
    EXPECT_EQ(sent["adpeters"][0]["ip"].asString(), "10.1.2.3");
    EXPECT_EQ(sent["defaultgateway"].asString(), "10.1.0.1");
    EXPECT_EQ(sent["dns1"].asString(), "255.255.255.255");
    EXPECT_EQ(sent["dns2"].asString(), "255.255.255.255");
}

TEST_F(NetworkDialog, ConfirmWritesTheFiveControlsAndKeepsEverythingElse)
{
    CDialogNetwork dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.m_ip->setAddressText(QStringLiteral("192.168.1.57"));
    dialog.m_dns1->clear(); // a blank control
    dialog.m_gateway->setAddressText(QStringLiteral("192.168.1.254"));
    // The camera changes a member between opening and confirming: the fresh read wins.
    Json::Value network = sim().configObject("network_cfg");
    network["hostname"] = "renamed";
    ASSERT_TRUE(sim().setConfigObject("network_cfg", network));

    EXPECT_TRUE(confirmEnds(dialog));
    EXPECT_EQ(m_questions.size(), 1u) << "the camera's own address changed";
    Json::Value expected = network;
    expected["adpeters"][0]["ip"] = "192.168.1.57";
    // A blank name server control is written as 0.0.0.0.
    expected["dns1"] = "0.0.0.0";
    expected["defaultgateway"] = "192.168.1.254";
    EXPECT_EQ(lastBody("set_configure_network", "network_cfg"), expected);
    // The write must show up both in the simulated camera and in the state file.
    EXPECT_EQ(sim().configObject("network_cfg"), expected);
    EXPECT_EQ(stateObject("network_cfg"), expected);
}

TEST_F(NetworkDialog, FailedReadOnOpeningShowsTheBoxAndBlankControls)
{
    // With this fault the camera's reads fail, so the opening read fails and the controls stay
    // blank.
    ASSERT_TRUE(sim().setFault("nonzero-code", true));
    CDialogNetwork dialog;
    EXPECT_FALSE(dialog.OnInitDialog());
    EXPECT_EQ(m_boxes, std::vector<QString>{QStringLiteral("获取网络参数失败")});
    for (const Ipv4AddressEdit* edit :
         {dialog.m_ip, dialog.m_mask, dialog.m_gateway, dialog.m_dns1, dialog.m_dns2})
        EXPECT_TRUE(edit->isBlank());
    // The note is found by the object name CAMERA_DOWN_NOTE.
    const auto* note = dialog.findChild<QLabel*>(QLatin1String(CAMERA_DOWN_NOTE));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().contains(QStringLiteral("无法读取相机的网络参数")));

    // Confirming tries a fresh read; when that fails too, the dialog stays open.
    EXPECT_FALSE(confirmEnds(dialog));
    EXPECT_EQ(setsSinceStart("set_configure_network"), 0);

    // Once the camera answers again, the blank controls are still refused: they would write
    // 0.0.0.0 and cut the camera off the network.
    ASSERT_TRUE(sim().setFault("nonzero-code", false));
    const Json::Value before = sim().configObject("network_cfg");
    // Clearing keeps only the box from this confirm in the comparison.
    m_boxes.clear();
    EXPECT_FALSE(confirmEnds(dialog));
    EXPECT_EQ(m_boxes, std::vector<QString>{QStringLiteral("IP 地址不能为空或 0.0.0.0。")});
    EXPECT_EQ(setsSinceStart("set_configure_network"), 0);
    EXPECT_EQ(sim().configObject("network_cfg"), before);

    // Filled in by the operator, they go out; the empty name servers as 0.0.0.0.
    dialog.m_ip->setAddressText(QStringLiteral("127.0.0.1"));
    dialog.m_mask->setAddressText(QStringLiteral("255.0.0.0"));
    dialog.m_gateway->setAddressText(QStringLiteral("127.0.0.254"));
    EXPECT_TRUE(confirmEnds(dialog));
    const Json::Value sent = lastBody("set_configure_network", "network_cfg");
    EXPECT_EQ(sent["adpeters"][0]["ip"].asString(), "127.0.0.1");
    EXPECT_EQ(sent["dns2"].asString(), "0.0.0.0");
}

// Address, mask and gateway of 0.0.0.0 or blank are refused one by one, with the focus on the
// control; the name servers may be empty.
TEST_F(NetworkDialog, ZeroOrBlankAddressMaskOrGatewayIsRefused)
{
    struct Case {
        const char* control;
        bool blank;
        const char* message;
    };
    const Case cases[] = {
        {"ip", false, "IP 地址不能为空或 0.0.0.0。"},
        {"mask", true, "子网掩码不能为空或 0.0.0.0。"},
        {"gateway", false, "默认网关不能为空或 0.0.0.0。"},
    };
    for (const Case& c : cases) {
        // The loop runs inside one test, so the fixture's SetUp is rerun before each case.
        SetUp();
        CDialogNetwork dialog;
        // The dialog must be shown and active for the focus check below to hold.
        showActive(dialog);
        Ipv4AddressEdit* edit = std::string(c.control) == "ip"     ? dialog.m_ip
                                : std::string(c.control) == "mask" ? dialog.m_mask
                                                                   : dialog.m_gateway;
        // Both forms are refused alike: the mask case uses a blank control, the other two an
        // explicit 0.
        if (c.blank)
            edit->clear();
        else
            edit->setAddress(0);
        dialog.m_dns1->clear();
        EXPECT_FALSE(confirmEnds(dialog)) << c.control;
        EXPECT_EQ(m_boxes, std::vector<QString>{QString::fromUtf8(c.message)});
        // Focus goes to the first field of the refused control.
        EXPECT_EQ(QApplication::focusWidget(), edit->field(0)) << c.control;
        EXPECT_EQ(setsSinceStart("set_configure_network"), 0);
        EXPECT_TRUE(m_questions.empty());
        dialog.reject();
    }
}

// Settings that would leave the camera unreachable are refused, naming the field, with the
// focus in it; nothing reaches the camera and its state file is not written. The camera's
// defaults: 192.168.1.100, mask 255.255.255.0, gateway 192.168.1.1.
TEST_F(NetworkDialog, SettingsTheCameraCannotUseAreRefused)
{
    struct Case {
        const char* control; // ip, mask, gateway, dns2
        // An empty text clears field 3 of the shown address; its focusField is then 3, the field
        // left empty.
        const char* text;    // "" clears the last field of the shown address
        int focusField;
        const char* message;
    };
    const Case cases[] = {
        {"mask", "255.0.255.0", 0,
         "子网掩码: 255.0.255.0 不是连续的 1 后跟连续的 0（例如 255.255.255.0）。"},
        {"mask", "0.255.255.255", 0,
         "子网掩码: 0.255.255.255 不是连续的 1 后跟连续的 0（例如 255.255.255.0）。"},
        {"mask", "255.255.255.255", 0,
         "子网掩码: 255.255.255.255 不留可用的主机地址，最长为 255.255.255.252。"},
        {"mask", "255.255.255.254", 0,
         "子网掩码: 255.255.255.254 不留可用的主机地址，最长为 255.255.255.252。"},
        {"ip", "192.168.1.0", 0, "IP 地址: 192.168.1.0 是子网的网络地址，不能用作相机的地址。"},
        {"ip", "192.168.1.255", 0, "IP 地址: 192.168.1.255 是子网的广播地址，不能用作相机的地址。"},
        {"ip", "", 3, "IP 地址: 请填写全部四段数字。"},
        {"gateway", "10.0.0.1", 0, "默认网关: 10.0.0.1 不在相机的子网 192.168.1.0/24 内。"},
        {"gateway", "192.168.1.255", 0, "默认网关: 192.168.1.255 是子网的网络地址或广播地址。"},
        {"gateway", "192.168.1.100", 0, "默认网关: 192.168.1.100 就是相机自己的地址。"},
        {"gateway", "", 3, "默认网关: 请填写全部四段数字。"},
        {"dns2", "", 3, "备用DNS服务器: 请填写全部四段数字。"},
    };
    for (const Case& c : cases) {
        SetUp();
        CDialogNetwork dialog;
        showActive(dialog);
        const std::string which = c.control;
        Ipv4AddressEdit* edit = which == "ip"     ? dialog.m_ip
                                : which == "mask" ? dialog.m_mask
                                : which == "dns2" ? dialog.m_dns2
                                                  : dialog.m_gateway;
        if (*c.text)
            ASSERT_TRUE(edit->setAddressText(QString::fromLatin1(c.text)));
        else
            edit->field(3)->clear();
        // The dialog, the expected focus widget, the expected message and the set method with its
        // body key all go to expectRejected.
        expectRejected(dialog, edit->field(c.focusField), QString::fromUtf8(c.message),
                       "set_configure_network", "network_cfg");
        EXPECT_TRUE(m_questions.empty()) << c.control << ' ' << c.text;
        dialog.reject();
    }

    // The shortest subnet with room for a host, and a wider one: written.
    struct Good {
        const char* ip;
        const char* mask;
        const char* gateway;
    };
    for (const Good& g : {Good{"192.168.1.101", "255.255.255.252", "192.168.1.102"},
                          Good{"192.168.1.100", "255.255.0.0", "192.168.2.1"}}) {
        SetUp();
        CDialogNetwork dialog;
        ASSERT_TRUE(dialog.OnInitDialog());
        dialog.m_ip->setAddressText(QString::fromLatin1(g.ip));
        dialog.m_mask->setAddressText(QString::fromLatin1(g.mask));
        dialog.m_gateway->setAddressText(QString::fromLatin1(g.gateway));
        EXPECT_TRUE(confirmEnds(dialog)) << g.mask;
        EXPECT_TRUE(m_boxes.empty()) << g.mask;
        EXPECT_EQ(stateObject("network_cfg")["adpeters"][0]["mask"].asString(), g.mask);
        EXPECT_EQ(stateObject("network_cfg")["defaultgateway"].asString(), g.gateway);
    }
}

// A new address for the camera itself cuts the client's connection to it: the operator is
// asked first, and No sends nothing.
TEST_F(NetworkDialog, ChangingTheCameraAddressAsksFirst)
{
    for (const bool yes : {false, true}) {
        SetUp();
        // The fixture answers the question with this value: No the first time round, Yes the
        // second.
        m_answerYes = yes;
        CDialogNetwork dialog;
        ASSERT_TRUE(dialog.OnInitDialog());
        const std::string old = sim().configObject("network_cfg")["adpeters"][0]["ip"].asString();
        dialog.m_ip->setAddressText(QStringLiteral("192.168.1.57"));
        // Answering No keeps the dialog open and writes nothing. Answering Yes ends it after one
        // write.
        EXPECT_EQ(confirmEnds(dialog), yes);
        ASSERT_EQ(m_questions.size(), 1u);
        EXPECT_TRUE(m_questions[0].contains(QString::fromStdString(old))) << old;
        EXPECT_TRUE(m_questions[0].contains(QStringLiteral("192.168.1.57")));
        EXPECT_TRUE(m_questions[0].contains(QStringLiteral("连接将断开")));
        EXPECT_EQ(setsSinceStart("set_configure_network"), yes ? 1 : 0);
    }
    // The address left as it was asks nothing.
    SetUp();
    CDialogNetwork dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    // Only a name server changes, so the camera keeps its address and no question is asked.
    dialog.m_dns1->setAddressText(QStringLiteral("9.9.9.9"));
    EXPECT_TRUE(confirmEnds(dialog));
    EXPECT_TRUE(m_questions.empty());
}

TEST_F(NetworkDialog, UnreachableCameraOnConfirmKeepsTheDialogOpen)
{
    CDialogNetwork dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    // NOBODY points the dialog's camera address at something other than the simulator. Confirming
    // then fails without a write and without a message box.
    dialog.m_cameraIp = NOBODY;
    EXPECT_FALSE(confirmEnds(dialog));
    EXPECT_EQ(setsSinceStart("set_configure_network"), 0);
    EXPECT_TRUE(m_boxes.empty());
}
