// The detection parameters dialog: read-modify-write of "tpd_cfg" over the large channel.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "SimFixture.h"
#include "config/dialogs/CDialogTpd.h"

namespace {

// Helpers for the detection dialog. setTpd replaces one member of "tpd_cfg" on the simulator and
// keeps the rest.
class TpdDialog : public SimDialogTest {
protected:
    void setTpd(const char* member, const Json::Value& value)
    {
        Json::Value tpd = sim().configObject("tpd_cfg");
        tpd[member] = value;
        ASSERT_TRUE(sim().setConfigObject("tpd_cfg", tpd));
    }
    // The "tpd_cfg" member of the last set request's body, as the camera received it.
    Json::Value sent() { return lastBody("set_configure_tpd", "tpd_cfg"); }

    static QComboBox* list(CDialogTpd& dialog, const char* name)
    {
        return dialog.findChild<QComboBox*>(QString::fromLatin1(name));
    }
    static QLineEdit* valueEdit(CDialogTpd& dialog)
    {
        return dialog.findChild<QLineEdit*>(QStringLiteral("edit1024"));
    }
};

// The item texts of a list in order, so whole lists can be compared at once.
QStringList items(const QComboBox* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

} // namespace

// The lists are filled when the dialog is constructed, before OnInitDialog. The expected title
// begins with a space.
TEST_F(TpdDialog, TemplateHoldsTheListsInTheirOrder)
{
    CDialogTpd dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral(" 检测参数"));
    EXPECT_EQ(items(list(dialog, "combo1028")).join(QLatin1Char(',')), QStringLiteral("4,8,16,32"));
    EXPECT_EQ(items(list(dialog, "combo1029")).join(QLatin1Char(',')),
              QStringLiteral("25,12,8,4,2,1,1/2,1/5,1/10,1/20,1/30,1/60"));
    EXPECT_EQ(items(list(dialog, "combo1030")).join(QLatin1Char(',')),
              QStringLiteral("左上角,左下角"));
    // The interval list cannot be edited, so only its listed items can be chosen.
    EXPECT_FALSE(list(dialog, "combo1029")->isEditable());
}

// detect_interval and coordinate_system are stored as list indices. 12 is one past the twelve
// interval items and 2 is one past the two corner items, and no selection is written back as -1.
TEST_F(TpdDialog, IndicesOutsideTheListsSelectNothingAndWriteMinusOne)
{
    struct Case {
        const char* member;
        const char* listName;
        int value;
    };
    const Case cases[] = {{"detect_interval", "combo1029", 12},
                          {"detect_interval", "combo1029", -1},
                          {"coordinate_system", "combo1030", 2},
                          {"coordinate_system", "combo1030", -1}};
    for (const Case& c : cases) {
        SetUp();
        setTpd(c.member, c.value);
        CDialogTpd dialog;
        ASSERT_TRUE(dialog.OnInitDialog());
        EXPECT_EQ(list(dialog, c.listName)->currentIndex(), -1) << c.member << c.value;
        EXPECT_TRUE(confirmEnds(dialog));
        EXPECT_EQ(sent()[c.member], -1) << c.member << c.value;
    }
}

TEST_F(TpdDialog, BufferDepthIsChosenByPrefix)
{
    struct Case {
        int queueSize;
        int selected;
        int written;
    };
    // queue_size is chosen as text, by prefix. 1 selects 16, 3 selects 32 and 8 selects 8. 64
    // matches nothing, so no item is selected and 0 is written.
    const Case cases[] = {{64, -1, 0}, {1, 2, 16}, {8, 1, 8}, {32, 3, 32}, {3, 3, 32}};
    for (const Case& c : cases) {
        SetUp();
        setTpd("queue_size", c.queueSize);
        CDialogTpd dialog;
        ASSERT_TRUE(dialog.OnInitDialog());
        EXPECT_EQ(list(dialog, "combo1028")->currentIndex(), c.selected) << c.queueSize;
        EXPECT_TRUE(confirmEnds(dialog));
        EXPECT_EQ(sent()["queue_size"], c.written) << c.queueSize;
    }
}

TEST_F(TpdDialog, ExceptionalValueTravelsAsSinglePrecision)
{
    // 0.1 is shown as "0.1" but travels as the nearest float, which is 0.10000000149011612 once
    // widened to double.
    setTpd("exceptional_value", 0.1);
    CDialogTpd dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_EQ(valueEdit(dialog)->text(), QStringLiteral("0.1"));
    EXPECT_TRUE(confirmEnds(dialog));
    EXPECT_EQ(sent()["exceptional_value"].asDouble(), 0.10000000149011612);
    EXPECT_EQ(sent()["exceptional_value"].asDouble(), static_cast<double>(0.1f));
}

// Every control is changed before the bad value is entered, and the camera must still hold the
// whole original object afterwards: nothing is written in part.
TEST_F(TpdDialog, ANonNumberKeepsTheDialogOpenAndSendsNothing)
{
    Json::Value tpd = sim().configObject("tpd_cfg");
    tpd["queue_size"] = 16;
    tpd["exceptional_value"] = 2.5;
    tpd["detect_interval"] = 3;
    tpd["coordinate_system"] = 1;
    tpd["save_exceptional_picture"] = 1;
    ASSERT_TRUE(sim().setConfigObject("tpd_cfg", tpd));

    CDialogTpd dialog;
    // Showing the dialog runs its opening step, so no separate OnInitDialog call is needed here.
    showActive(dialog);
    valueEdit(dialog)->setText(QStringLiteral("abc"));
    list(dialog, "combo1029")->setCurrentIndex(0);
    list(dialog, "combo1030")->setCurrentIndex(0);
    list(dialog, "combo1028")->setCurrentIndex(0);
    dialog.findChild<QCheckBox*>(QStringLiteral("check1027"))->setChecked(false);

    expectRejected(dialog, valueEdit(dialog), QStringLiteral("异常值: 请输入一个数字。"),
                   "set_configure_tpd", "tpd_cfg");
    EXPECT_EQ(sim().configObject("tpd_cfg"), tpd);
}

// The camera takes an exceptional value above 0 up to 1000 mm; anything else is refused in the
// dialog, naming the field, and the camera's state file is not written.
TEST_F(TpdDialog, AnExceptionalValueOutsideTheCameraRangeIsRefused)
{
    const QString prompt = QStringLiteral("异常值: 请输入大于 0、不超过 1000 的数 (mm)。");
    // "-0" is refused like 0 because the range starts above 0. 1e9 and 1000.5 are above 1000.
    for (const char* text : {"0", "-3", "1e9", "1000.5", "-0"}) {
        SetUp();
        CDialogTpd dialog;
        showActive(dialog);
        valueEdit(dialog)->setText(QString::fromLatin1(text));
        expectRejected(dialog, valueEdit(dialog), prompt, "set_configure_tpd", "tpd_cfg");
        // Closes the shown dialog before the next text.
        dialog.reject();
    }
    // 1000, the top of the range, and a small positive value are both accepted and land in the
    // camera's state file.
    for (const char* text : {"1000", "0.001"}) {
        SetUp();
        CDialogTpd dialog;
        ASSERT_TRUE(dialog.OnInitDialog());
        valueEdit(dialog)->setText(QString::fromLatin1(text));
        EXPECT_TRUE(confirmEnds(dialog)) << text;
        EXPECT_TRUE(m_boxes.empty()) << text;
        EXPECT_FLOAT_EQ(stateObject("tpd_cfg")["exceptional_value"].asFloat(),
                        QString::fromLatin1(text).toFloat());
    }
}

// Confirm reads "tpd_cfg" again and overwrites only the dialog's own members. So members the
// camera gained after opening, such as targets and algorithm, survive.
TEST_F(TpdDialog, AChangeOnTheCameraBeforeConfirmingIsKept)
{
    CDialogTpd dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    list(dialog, "combo1029")->setCurrentIndex(11);
    valueEdit(dialog)->setText(QStringLiteral("7.25"));

    Json::Value changed = sim().configObject("tpd_cfg");
    changed["targets"] = Json::arrayValue;
    changed["targets"].append(Json::Value(Json::objectValue));
    changed["algorithm"] = "centroid";
    changed["queue_size"] = 4;
    ASSERT_TRUE(sim().setConfigObject("tpd_cfg", changed));

    EXPECT_TRUE(confirmEnds(dialog));
    Json::Value expected = changed;
    // The queue_size changed on the camera goes back to the control's value, because the dialog
    // writes its own members whatever the camera holds.
    expected["queue_size"] = 8; // what the dialog showed at opening
    expected["exceptional_value"] = 7.25;
    expected["detect_interval"] = 11;
    EXPECT_EQ(sent(), expected);
}

// With nothing listening at NOBODY, the read fails quietly. OnInitDialog still succeeds, no box is
// shown, and the controls keep their initial values.
TEST_F(TpdDialog, UnreachableCameraShowsTheInitialValuesAndConfirmStaysOpen)
{
    CDialogTpd dialog;
    dialog.m_cameraIp = NOBODY;
    EXPECT_TRUE(dialog.OnInitDialog());
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(valueEdit(dialog)->text(), QStringLiteral("0"));
    EXPECT_EQ(list(dialog, "combo1029")->currentText(), QStringLiteral("25"));
    EXPECT_EQ(list(dialog, "combo1030")->currentText(), QStringLiteral("左上角"));
    EXPECT_EQ(list(dialog, "combo1028")->currentText(), QStringLiteral("4"));
    EXPECT_FALSE(dialog.findChild<QCheckBox*>(QStringLiteral("check1027"))->isChecked());

    valueEdit(dialog)->setText(QStringLiteral("5"));
    // Confirming while the camera is unreachable keeps the dialog open and shows no box.
    EXPECT_FALSE(confirmEnds(dialog));
    EXPECT_TRUE(m_boxes.empty());
    dialog.m_cameraIp = "127.0.0.1";
    // The camera is reachable again but answers with a nonzero code, and confirm still keeps the
    // dialog open. No set request was counted in either attempt.
    ASSERT_TRUE(sim().setFault("nonzero-code", true));
    EXPECT_FALSE(confirmEnds(dialog));
    EXPECT_EQ(setsSinceStart("set_configure_tpd"), 0);
}
