// The upload dialog: host slots and platform, read-modify-write of "upload_cfg".

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

#include <QLineEdit>
#include <functional>

#include "SimFixture.h"
#include "config/dialogs/CDialogUpload.h"
#include "platform/ui/Ipv4AddressEdit.h"

namespace {

// Drives CDialogUpload against the simulated camera. Each test seeds "upload_cfg" in the
// simulator, opens the dialog with OnInitDialog or showActive, edits controls found by their
// object names, confirms, and compares the body last sent with "set_configure_upload" against the
// seed. The tests cover the four host slots and the platform group, members the dialog does not
// know passing through unchanged, refusal of unusable input with the focus on the field, the
// question asked before touching the host that carries this client's records, and the layout.
// CHECKS and PORTS map slot indexes 0 to 3 to each slot's enable box and port field.
class UploadDialog : public SimDialogTest {
protected:
    // Builds one host element. Tests compare whole objects with EXPECT_EQ, so the extra member
    // must come back from the dialog for the comparison to hold.
    static Json::Value host(int enable, const char* addr, int port)
    {
        Json::Value value;
        value["enable"] = enable;
        value["addr"] = addr;
        value["port"] = port;
        value["protocol"] = "tcp"; // a member the dialog does not know
        return value;
    }
    // A failed ASSERT here returns only from this helper, not from the calling test.
    void setUpload(const Json::Value& upload)
    {
        ASSERT_TRUE(sim().setConfigObject("upload_cfg", upload));
    }
    // The upload_cfg member of the last set_configure_upload body, which tests compare with what
    // they seeded.
    Json::Value sent() { return lastBody("set_configure_upload", "upload_cfg"); }

    // A control that is not found records a non-fatal failure naming it, and the helper then
    // returns nullptr.
    template <typename T> T* control(CDialogUpload& dialog, const char* name)
    {
        T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
};

// Indexed by slot 0 to 3, that is hosts 1 to 4. The object names do not follow slot order.
const char* const CHECKS[] = {"check1012", "check1043", "check1046", "check1049"};
const char* const PORTS[] = {"edit1014", "edit1045", "edit1048", "edit1051"};

} // namespace

// With only two hosts seeded, slots 3 and 4 show defaults: unchecked, a blank address and port 0.
// They are disabled and carry a note, and edits forced into them are neither checked nor written.
TEST_F(UploadDialog, TwoHostsLeaveSlotsThreeAndFourEmptyAndUnwritten)
{
    Json::Value upload = sim().configObject("upload_cfg");
    upload["hosts"] = Json::arrayValue;
    upload["hosts"].append(host(1, "192.168.1.50", 17001));
    upload["hosts"].append(host(0, "10.0.0.7", 9000));
    setUpload(upload);

    CDialogUpload dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_TRUE(control<QCheckBox>(dialog, "check1012")->isChecked());
    EXPECT_EQ(control<QLineEdit>(dialog, "edit1045")->text(), QStringLiteral("9000"));
    // Slots 2 and 3 are hosts 3 and 4, and the note names count from 1, so slot 2 has
    // missingNote3.
    for (int slot : {2, 3}) {
        EXPECT_FALSE(control<QCheckBox>(dialog, CHECKS[slot])->isChecked());
        EXPECT_TRUE(dialog.m_hostAddress[static_cast<size_t>(slot)]->isBlank());
        EXPECT_EQ(control<QLineEdit>(dialog, PORTS[slot])->text(), QStringLiteral("0"));
        // Shown disabled, with a note saying the camera has no such host.
        EXPECT_FALSE(control<QCheckBox>(dialog, CHECKS[slot])->isEnabled());
        EXPECT_FALSE(control<QLineEdit>(dialog, PORTS[slot])->isEnabled());
        const auto* note = control<QLabel>(dialog, slot == 2 ? "missingNote3" : "missingNote4");
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->text(), QStringLiteral("相机没有此主机"));
    }
    EXPECT_TRUE(control<QCheckBox>(dialog, CHECKS[1])->isEnabled());
    // Slot 2 holds a host, so no note widget is created for it.
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("missingNote2")), nullptr);
    // Whatever the empty slots hold is neither checked nor sent.
    control<QCheckBox>(dialog, "check1046")->setChecked(true);
    dialog.m_hostAddress[2]->setAddress(0x01020304u);
    // A port beyond 65535 that a present host would have refused. Confirm still succeeding shows
    // the empty slot is not validated at all.
    control<QLineEdit>(dialog, "edit1048")->setText(QStringLiteral("99999"));

    EXPECT_TRUE(confirmEnds(dialog));
    // The whole seed comes back, so the hosts array still has exactly two elements.
    EXPECT_EQ(sent(), upload);
}

// Of six hosts, only the first four fill slots. Edits to slot 4 change element 3, and elements 4
// and 5 go back exactly as read.
TEST_F(UploadDialog, HostsPastTheFourthGoBackAsRead)
{
    Json::Value upload = sim().configObject("upload_cfg");
    upload["hosts"] = Json::arrayValue;
    for (int i = 0; i < 6; ++i)
        upload["hosts"].append(host(1, ("10.0.0." + std::to_string(i + 1)).c_str(), 7000 + i));
    setUpload(upload);

    CDialogUpload dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    control<QLineEdit>(dialog, "edit1051")->setText(QStringLiteral("8003"));
    control<QCheckBox>(dialog, "check1049")->setChecked(false);
    EXPECT_TRUE(confirmEnds(dialog));

    Json::Value expected = upload;
    // Replaces the seeded 7003 (7000 + 3).
    expected["hosts"][3]["port"] = 8003;
    expected["hosts"][3]["enable"] = 0;
    EXPECT_EQ(sent(), expected);
}

// With no hosts member, checking slot 1 must not create one. Only the platform edit changes the
// body.
TEST_F(UploadDialog, WithoutHostsOnlyThePlatformIsWritten)
{
    Json::Value upload = sim().configObject("upload_cfg");
    upload.removeMember("hosts");
    setUpload(upload);

    CDialogUpload dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    control<QLineEdit>(dialog, "edit1017")->setText(QStringLiteral("client-9"));
    control<QCheckBox>(dialog, "check1012")->setChecked(true);
    EXPECT_TRUE(confirmEnds(dialog));

    Json::Value expected = upload;
    expected["platform"]["clientID"] = "client-9";
    EXPECT_EQ(sent(), expected);
    EXPECT_FALSE(sent().isMember("hosts"));
}

// With no platform member, the platform fields show empty texts and an interval of 0. Confirm is
// refused until a positive interval is given.
TEST_F(UploadDialog, WithoutPlatformTheShownEmptyValuesAreWritten)
{
    Json::Value upload = sim().configObject("upload_cfg");
    upload.removeMember("platform");
    setUpload(upload);

    CDialogUpload dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    for (const char* edit : {"edit1015", "edit1016", "edit1017", "edit1018"})
        EXPECT_TRUE(control<QLineEdit>(dialog, edit)->text().isEmpty()) << edit;
    EXPECT_EQ(control<QLineEdit>(dialog, "edit1020")->text(), QStringLiteral("0"));
    EXPECT_FALSE(control<QCheckBox>(dialog, "check1052")->isChecked());
    // An interval of 0 the camera cannot use: the operator must give one.
    EXPECT_FALSE(confirmEnds(dialog));
    EXPECT_EQ(m_boxes, std::vector<QString>{QStringLiteral("上传间隔: 请输入一个正整数。")});
    control<QLineEdit>(dialog, "edit1020")->setText(QStringLiteral("30"));
    EXPECT_TRUE(confirmEnds(dialog));

    // Exactly the six members the dialog shows, so the comparison fails if any other member is
    // added.
    Json::Value platform;
    platform["enable"] = 0;
    platform["serverURI"] = "";
    platform["userName"] = "";
    platform["clientID"] = "";
    platform["devNo"] = "";
    platform["uploadIntv"] = 30;
    EXPECT_EQ(sent()["platform"], platform);
    EXPECT_EQ(sent()["hosts"], upload["hosts"]);
}

TEST_F(UploadDialog, ClearingSlotOneDisablesHostZero)
{
    Json::Value upload = sim().configObject("upload_cfg");
    upload["hosts"][0] = host(1, "127.0.0.1", 17001);
    setUpload(upload);

    CDialogUpload dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    ASSERT_TRUE(control<QCheckBox>(dialog, "check1012")->isChecked());
    control<QCheckBox>(dialog, "check1012")->setChecked(false);
    EXPECT_TRUE(confirmEnds(dialog));
    EXPECT_EQ(m_questions.size(), 1u) << "host 1 carries this client's records";
    EXPECT_EQ(sim().configObject("upload_cfg")["hosts"][0]["enable"], 0);
    EXPECT_EQ(sim().configObject("upload_cfg")["hosts"][0]["addr"], "127.0.0.1");
}

// An octet of 256, a missing addr and an element that is not an object all come back with the
// address 255.255.255.255.
TEST_F(UploadDialog, AnInvalidOrMissingAddressRoundTripsAsAllOnes)
{
    Json::Value upload = sim().configObject("upload_cfg");
    upload["hosts"] = Json::arrayValue;
    upload["hosts"].append(host(1, "192.168.1.256", 1));
    upload["hosts"].append(host(1, "", 2));
    upload["hosts"][1].removeMember("addr");
    // A string in place of a host object. It is written back as an object built from the slot's
    // shown values.
    upload["hosts"].append(Json::Value("not an object"));
    setUpload(upload);

    CDialogUpload dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_TRUE(confirmEnds(dialog));
    const Json::Value hosts = sent()["hosts"];
    // Every element is kept, the bad ones included.
    ASSERT_EQ(hosts.size(), 3u);
    for (Json::ArrayIndex i = 0; i < 3; ++i)
        EXPECT_EQ(hosts[i]["addr"].asString(), "255.255.255.255") << i;
    // The element that was no object becomes a host of the slot's values.
    EXPECT_EQ(hosts[2]["enable"], 0);
    EXPECT_EQ(hosts[2]["port"], 0);
}

// Platform texts longer than the 128-byte buffer, and non-ASCII texts, are shown cut to 127 bytes.
// Unedited texts are still written exactly as read, and a member the dialog does not show,
// keepAlive, is kept.
TEST_F(UploadDialog, UneditedPlatformTextsReachTheCameraByteForByte)
{
    const std::string userName = "张工程师";
    // 6 + 200 + 13 = 219 bytes, well past the buffer.
    const std::string longUri = "tcp://" + std::string(200, 'a') + ".example:1883";
    Json::Value upload = sim().configObject("upload_cfg");
    upload["platform"]["userName"] = userName;
    upload["platform"]["serverURI"] = longUri;
    upload["platform"]["devNo"] = std::string(150, 'd');
    setUpload(upload);

    CDialogUpload dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    // A multibyte UTF-8 name shorter than the buffer is shown intact.
    EXPECT_EQ(control<QLineEdit>(dialog, "edit1016")->text(), QString::fromStdString(userName));
    // The 128-byte buffer shows 127 bytes of the long text.
    EXPECT_EQ(control<QLineEdit>(dialog, "edit1015")->text().toUtf8().size(), 127);
    // An edited long text goes out as edited.
    control<QLineEdit>(dialog, "edit1018")->setText(QStringLiteral("D-1"));
    EXPECT_TRUE(confirmEnds(dialog));

    const Json::Value platform = sim().configObject("upload_cfg")["platform"];
    EXPECT_EQ(platform["userName"].asString(), userName);
    EXPECT_EQ(platform["serverURI"].asString(), longUri);
    EXPECT_EQ(platform["devNo"].asString(), "D-1");
    EXPECT_EQ(platform["keepAlive"], upload["platform"]["keepAlive"]);
}

// In each case a slot 2 change comes first, so a write would carry something. The bad field is
// refused with its prompt, and nothing is sent. Correcting the field to 65535, which is valid both
// as a port and as an interval, lets the same dialog write once.
TEST_F(UploadDialog, ARejectedFieldKeepsTheDialogOpenAndSendsNothing)
{
    struct Case {
        const char* field;
        const char* text;
        const char* prompt;
    };
    // The empty text and the 11-digit text, which exceeds 32-bit range, get the plain integer
    // prompt. 70000 gets the range prompt. 0 and -5 as the interval get the positive-integer
    // prompt.
    const Case cases[] = {
        {"edit1014", "", "主机1 端口: 请输入一个整数。"},
        {"edit1045", "70000", "主机2 端口: 请输入 0 到 65535 之间的整数。"},
        {"edit1048", "99999999999", "主机3 端口: 请输入一个整数。"},
        {"edit1020", "soon", "上传间隔: 请输入一个整数。"},
        {"edit1020", "0", "上传间隔: 请输入一个正整数。"},
        {"edit1020", "-5", "上传间隔: 请输入一个正整数。"},
    };
    for (const Case& c : cases) {
        CDialogUpload dialog;
        // The dialog is shown so that expectRejected can see where the focus lands.
        showActive(dialog);
        control<QCheckBox>(dialog, "check1043")->setChecked(true); // a change before the field
        QLineEdit* field = control<QLineEdit>(dialog, c.field);
        field->setText(QString::fromLatin1(c.text));
        expectRejected(dialog, field, QString::fromUtf8(c.prompt), "set_configure_upload",
                       "upload_cfg");

        // Corrected, the same dialog confirms and writes.
        field->setText(QStringLiteral("65535"));
        EXPECT_TRUE(confirmEnds(dialog));
        EXPECT_EQ(setsSinceStart("set_configure_upload"), 1);
        // The slot 2 change made before the refusal survives into the one write.
        EXPECT_EQ(sent()["hosts"][1]["enable"], 1);
        // Fixture setup runs again, so setsSinceStart counts from zero in the next case.
        SetUp();
    }
}

// Settings the camera cannot use are refused, naming the field, with the focus on it; nothing
// reaches the camera and its state file is not written. Corrected, the same dialog writes.
TEST_F(UploadDialog, UnusableHostsAndPlatformAreRefused)
{
    // spoil makes one setting unusable and returns the field that should get the focus; mend makes
    // it usable again.
    struct Case {
        const char* what;
        std::function<QLineEdit*(CDialogUpload&)> spoil; // returns the field refused
        const char* prompt;
        std::function<void(CDialogUpload&)> mend;
    };
    const auto check = [this](CDialogUpload& d, const char* name) {
        control<QCheckBox>(d, name)->setChecked(true);
    };
    const Case cases[] = {
        {"enabled host at 0.0.0.0",
         [&](CDialogUpload& d) {
             check(d, "check1012");
             d.m_hostAddress[0]->setAddress(0);
             return d.m_hostAddress[0]->field(0);
         },
         "主机1 地址: 启用的主机需要一个 0.0.0.0 以外的地址。",
         [](CDialogUpload& d) { d.m_hostAddress[0]->setAddressText(QStringLiteral("10.0.0.9")); }},
        {"enabled host on port 0",
         [&](CDialogUpload& d) {
             check(d, "check1043");
             control<QLineEdit>(d, "edit1045")->setText(QStringLiteral("0"));
             return control<QLineEdit>(d, "edit1045");
         },
         "主机2 端口: 启用的主机需要 1 到 65535 之间的端口。",
         [this](CDialogUpload& d) {
             control<QLineEdit>(d, "edit1045")->setText(QStringLiteral("1"));
         }},
        {"an address with a blank field, even on a disabled host",
         [](CDialogUpload& d) {
             // The blank fourth field is refused even though slot 3 is left unchecked.
             d.m_hostAddress[2]->setAddressText(QStringLiteral("10.1.2.3"));
             d.m_hostAddress[2]->field(3)->clear();
             return d.m_hostAddress[2]->field(3);
         },
         "主机3 地址: 请填写全部四段数字。",
         [](CDialogUpload& d) { d.m_hostAddress[2]->field(3)->setText(QStringLiteral("4")); }},
        {"enabled platform without a service address",
         [&](CDialogUpload& d) {
             check(d, "check1052");
             // A text of only spaces counts as empty when the platform is enabled.
             control<QLineEdit>(d, "edit1015")->setText(QStringLiteral("  "));
             return control<QLineEdit>(d, "edit1015");
         },
         "服务地址: 启用上传到平台时不能为空。",
         [this](CDialogUpload& d) {
             control<QLineEdit>(d, "edit1015")->setText(QStringLiteral("tcp://10.0.0.2:1883"));
         }},
    };
    for (const Case& c : cases) {
        SetUp();
        CDialogUpload dialog;
        showActive(dialog);
        QLineEdit* field = c.spoil(dialog);
        expectRejected(dialog, field, QString::fromUtf8(c.prompt), "set_configure_upload",
                       "upload_cfg");
        c.mend(dialog);
        EXPECT_TRUE(confirmEnds(dialog)) << c.what;
        EXPECT_EQ(setsSinceStart("set_configure_upload"), 1) << c.what;
        // After the one write, the state file agrees with the camera's config.
        EXPECT_EQ(stateObject("upload_cfg"), sim().configObject("upload_cfg")) << c.what;
        dialog.reject();
    }
}

// The host carrying this client's records (this client's address, the record port, enabled)
// is changed or disabled only after a Yes; other hosts, and a host at another port, ask nothing.
TEST_F(UploadDialog, ChangingTheHostThatCarriesOurRecordsAsksFirst)
{
    // asks tells whether the change should raise the question.
    struct Case {
        const char* what;
        std::function<void(CDialogUpload&)> change;
        bool asks;
    };
    const Case cases[] = {
        {"disabled",
         [this](CDialogUpload& d) { control<QCheckBox>(d, "check1012")->setChecked(false); }, true},
        {"another port",
         [this](CDialogUpload& d) {
             control<QLineEdit>(d, "edit1014")->setText(QStringLiteral("17002"));
         },
         true},
        {"another address",
         [](CDialogUpload& d) { d.m_hostAddress[0]->setAddressText(QStringLiteral("127.0.0.9")); },
         true},
        {"another host only",
         [this](CDialogUpload& d) { control<QCheckBox>(d, "check1043")->setChecked(true); }, false},
    };
    // Each case runs with both answers. A write happens when no question is asked or when the
    // answer is Yes.
    for (const bool yes : {false, true}) {
        for (const Case& c : cases) {
            SetUp();
            m_answerYes = yes;
            Json::Value upload = sim().configObject("upload_cfg");
            upload["hosts"][0] = host(1, "127.0.0.1", 17001);
            setUpload(upload);
            // A snapshot of the state file before confirm, which must be unchanged when the answer
            // is No.
            const StateFile file = stateFile();

            CDialogUpload dialog;
            ASSERT_TRUE(dialog.OnInitDialog());
            c.change(dialog);
            const bool written = !c.asks || yes;
            EXPECT_EQ(confirmEnds(dialog), written) << c.what;
            ASSERT_EQ(m_questions.size(), c.asks ? 1u : 0u) << c.what;
            if (c.asks) {
                // The question names the host's address:port and its slot label.
                EXPECT_TRUE(m_questions[0].contains(QStringLiteral("127.0.0.1:17001")));
                EXPECT_TRUE(m_questions[0].contains(QStringLiteral("主机1")));
            }
            EXPECT_EQ(setsSinceStart("set_configure_upload"), written ? 1 : 0) << c.what;
            if (!written) {
                EXPECT_TRUE(stateFile() == file) << c.what;
            }
        }
    }
    // A host at this client's address but another port carries someone else's feed.
    SetUp();
    // Port 9000 is not the record port, so disabling this host asks nothing.
    Json::Value upload = sim().configObject("upload_cfg");
    upload["hosts"][0] = host(1, "127.0.0.1", 9000);
    setUpload(upload);
    CDialogUpload dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    control<QCheckBox>(dialog, "check1012")->setChecked(false);
    EXPECT_TRUE(confirmEnds(dialog));
    EXPECT_TRUE(m_questions.empty());
}

// While the simulator answers with a nonzero code, the read fails: a box is shown and the controls
// keep their defaults. Confirm fails, and it still fails after the fault is cleared once
// m_cameraIp is NOBODY. No set is counted either time.
TEST_F(UploadDialog, FailedReadShowsTheBoxAndAFailedConfirmKeepsTheDialogOpen)
{
    ASSERT_TRUE(sim().setFault("nonzero-code", true));
    CDialogUpload dialog;
    EXPECT_FALSE(dialog.OnInitDialog());
    EXPECT_EQ(m_boxes, std::vector<QString>{QStringLiteral("获取网络参数失败")});
    EXPECT_FALSE(control<QCheckBox>(dialog, "check1012")->isChecked());
    EXPECT_EQ(control<QLineEdit>(dialog, "edit1014")->text(), QStringLiteral("0"));
    EXPECT_TRUE(control<QLineEdit>(dialog, "edit1015")->text().isEmpty());

    EXPECT_FALSE(confirmEnds(dialog));
    ASSERT_TRUE(sim().setFault("nonzero-code", false));
    dialog.m_cameraIp = NOBODY;
    EXPECT_FALSE(confirmEnds(dialog));
    EXPECT_EQ(setsSinceStart("set_configure_upload"), 0);
}

// Slots 1 to 3 stack in one column. Slot 4 sits to the right at slot 1's height, with the platform
// group below it. Each group's check box straddles the group's top edge, within the group's width.
TEST_F(UploadDialog, SlotsAndPlatformAreLaidOutWithTheirBoxesOnTheTopEdge)
{
    CDialogUpload dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("上传参数"));
    auto* group1 = control<QGroupBox>(dialog, "group1");
    auto* group2 = control<QGroupBox>(dialog, "group2");
    auto* group3 = control<QGroupBox>(dialog, "group3");
    auto* group4 = control<QGroupBox>(dialog, "group4");
    auto* platform = control<QGroupBox>(dialog, "groupPlatform");
    EXPECT_EQ(group1->x(), group2->x());
    EXPECT_EQ(group2->x(), group3->x());
    EXPECT_LT(group1->geometry().bottom(), group2->y());
    EXPECT_LT(group2->geometry().bottom(), group3->y());
    EXPECT_GT(group4->x(), group1->geometry().right());
    EXPECT_EQ(group4->y(), group1->y());
    EXPECT_EQ(platform->x(), group4->x());
    EXPECT_LT(group4->geometry().bottom(), platform->y());

    const std::pair<const char*, QGroupBox*> boxes[] = {{"check1012", group1},
                                                        {"check1043", group2},
                                                        {"check1046", group3},
                                                        {"check1049", group4},
                                                        {"check1052", platform}};
    for (const auto& [name, group] : boxes) {
        const QRect box = control<QCheckBox>(dialog, name)->geometry();
        // The box's top is above the edge and its bottom below it, so it straddles the edge.
        EXPECT_TRUE(box.top() < group->y() && box.bottom() > group->y()) << name;
        EXPECT_TRUE(group->geometry().contains(box.center().x(), group->y())) << name;
    }
    EXPECT_EQ(control<QCheckBox>(dialog, "check1049")->text(), QStringLiteral("上传到主机4"));
}
