// The exposure dialog: all state in the controls, ranges owned by the device commands.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "SimFixture.h"
#include "config/dialogs/CDialogExposure.h"
#include "config/dialogs/CameraDownNote.h"

namespace {

// Fixture for the exposure dialog against the simulated camera. Each SetUp overwrites
// "exposure_cfg" with known values, so every case can rely on brightness 100 and both flags at 0
// when it starts.
class ExposureDialogTest : public SimDialogTest {
protected:
    void SetUp() override
    {
        SimDialogTest::SetUp();
        // Read-modify-write: only these five members are replaced, and every other member of the
        // simulator's exposure object keeps its default.
        Json::Value exposure = sim().configObject("exposure_cfg");
        exposure["auto_exp"] = 0;
        exposure["max_shutter"] = 1000;
        exposure["max_gain"] = 10;
        exposure["brightness"] = 100;
        exposure["ircut"] = 0;
        // The base SetUp has already cleared faults and restored the default configuration, so
        // this starts from a known state even when a loop calls SetUp again.
        ASSERT_TRUE(sim().setConfigObject("exposure_cfg", exposure));
    }
    // Reads the exposure object back from the simulator, which is how each test sees what the
    // dialog wrote.
    Json::Value exposure() { return sim().configObject("exposure_cfg"); }

    // Controls are looked up by object name, so these names must match the names the dialog gives
    // its children.
    static QLineEdit* edit(CDialogExposure& dialog, const char* name)
    {
        return dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    static QCheckBox* box(CDialogExposure& dialog, const char* name)
    {
        return dialog.findChild<QCheckBox*>(QString::fromLatin1(name));
    }
};

} // namespace

// Values inside the camera's ranges are accepted, including both ends of each range, and
// surrounding spaces are trimmed before parsing. The ranges, as the prompts below state them, are
// shutter 100 to 30000, gain 1 to 30 and brightness 10 to 180.
TEST_F(ExposureDialogTest, ValuesInRangeAreWritten)
{
    struct Case {
        const char* shutter;
        const char* gain;
        const char* brightness;
        int expectShutter;
        int expectGain;
        int expectBrightness;
    };
    // The first two rows are the bounds of each range. The third checks that " 2000", "5 " and "
    // 150 " parse as 2000, 5 and 150.
    const Case cases[] = {
        {"100", "1", "10", 100, 1, 10},
        {"30000", "30", "180", 30000, 30, 180},
        {" 2000", "5 ", " 150 ", 2000, 5, 150},
    };
    for (const Case& c : cases) {
        // SetUp runs once per row to reset the camera and the collected boxes, so one row's write
        // cannot satisfy the next row's checks.
        SetUp();
        CDialogExposure dialog;
        dialog.OnInitDialog();
        edit(dialog, "edit1000")->setText(QString::fromLatin1(c.shutter));
        edit(dialog, "edit1001")->setText(QString::fromLatin1(c.gain));
        edit(dialog, "edit1002")->setText(QString::fromLatin1(c.brightness));
        // Checking check1021 is what turns auto_exp from 0 to 1 in the checks below. ircut stays
        // 0, loaded from the untouched check1020.
        box(dialog, "check1021")->setChecked(true);
        QSignalSpy finished(&dialog, &QDialog::finished);
        // OK goes through OnCommand directly, without showing the dialog. The spy then tells
        // whether the dialog finished.
        dialog.OnCommand(CDialogExposure::ID_OK);

        EXPECT_EQ(finished.size(), 1) << c.shutter;
        // A successful write shows no message box at all.
        EXPECT_TRUE(m_boxes.empty());
        const Json::Value written = exposure();
        EXPECT_EQ(written["max_shutter"], c.expectShutter) << c.shutter;
        EXPECT_EQ(written["max_gain"], c.expectGain) << c.gain;
        EXPECT_EQ(written["brightness"], c.expectBrightness) << c.brightness;
        EXPECT_EQ(written["auto_exp"], 1);
        EXPECT_EQ(written["ircut"], 0);
        // The write carries power_sync with mode "close", although SetUp never sets power_sync.
        EXPECT_EQ(written["power_sync"]["mode"], "close");
    }
}

// The camera would keep its own value for these: the operator is told instead, and nothing
// at all is sent while one of them stands.
TEST_F(ExposureDialogTest, ValuesOutOfRangeOrNoNumberPromptAndKeepTheDialogOpen)
{
    struct Case {
        const char* field;
        const char* text;
        const char* prompt;
    };
    // An out-of-range number gets the range prompt, and text that is not an int32 integer gets the
    // integer prompt. So "-3" parses and is a range case, while "4294967295" exceeds INT32_MAX and
    // counts as no number. Each prompt begins with the field's name.
    const Case cases[] = {
        {"edit1000", "50", "快门: 请输入 100 到 30000 之间的整数。"},
        {"edit1000", "30001", "快门: 请输入 100 到 30000 之间的整数。"},
        {"edit1000", "", "快门: 请输入一个整数。"},
        {"edit1001", "0", "增益: 请输入 1 到 30 之间的整数。"},
        {"edit1001", "abc", "增益: 请输入一个整数。"},
        {"edit1002", "181", "亮度: 请输入 10 到 180 之间的整数。"},
        {"edit1002", "-3", "亮度: 请输入 10 到 180 之间的整数。"},
        {"edit1002", "4294967295", "亮度: 请输入一个整数。"},
    };
    for (const Case& c : cases) {
        SetUp();
        CDialogExposure dialog;
        dialog.OnInitDialog();
        // The dialog is shown and made active so that focus can move to the rejected field, which
        // the focus check below needs.
        showActive(dialog);
        box(dialog, "check1021")->setChecked(true);
        QLineEdit* field = edit(dialog, c.field);
        field->setText(QString::fromLatin1(c.text));
        // The snapshot is taken before OK, so the later comparison proves the camera's exposure
        // object did not change at all.
        const Json::Value before = exposure();
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.OnCommand(CDialogExposure::ID_OK);

        EXPECT_TRUE(finished.isEmpty()) << c.field << ' ' << c.text;
        EXPECT_EQ(m_boxes, std::vector<QString>{QString::fromUtf8(c.prompt)}) << c.text;
        EXPECT_EQ(QApplication::focusWidget(), field) << c.field;
        // No set request was counted since the test began: the dialog refuses the value itself
        // instead of sending it.
        EXPECT_EQ(setsSinceStart("set_configure_exposure"), 0);
        EXPECT_EQ(exposure(), before);
        // Cancel closes the still-open dialog before the next row builds a new one.
        dialog.OnCommand(CDialogExposure::ID_CANCEL);
    }
}

// Both boxes are written on every OK, in either direction. Each pass starts both members at the
// opposite of the wanted state, so the loaded box state is checked first and then flipped.
TEST_F(ExposureDialogTest, BothBoxesAreAlwaysWritten)
{
    for (const bool on : {true, false}) {
        Json::Value start = exposure();
        start["auto_exp"] = on ? 0 : 1;
        start["ircut"] = on ? 0 : 1;
        ASSERT_TRUE(sim().setConfigObject("exposure_cfg", start));
        CDialogExposure dialog;
        dialog.OnInitDialog();
        // A box is checked exactly when its member is 1. With on true, both members start at 0 and
        // both boxes load unchecked.
        EXPECT_EQ(box(dialog, "check1020")->isChecked(), !on);
        EXPECT_EQ(box(dialog, "check1021")->isChecked(), !on);
        box(dialog, "check1020")->setChecked(on);
        box(dialog, "check1021")->setChecked(on);
        dialog.OnCommand(CDialogExposure::ID_OK);
        EXPECT_EQ(exposure()["ircut"], on ? 1 : 0);
        EXPECT_EQ(exposure()["auto_exp"], on ? 1 : 0);
    }
}

// A negative stored value is shown in its unsigned 32-bit form. For example, -1 becomes
// 4294967295, and -30 becomes 4294967266, which is 2^32 minus 30.
TEST_F(ExposureDialogTest, NegativeValuesShowUnsignedAndArePromptedFor)
{
    Json::Value start = exposure();
    start["max_shutter"] = -1;
    start["max_gain"] = -30;
    ASSERT_TRUE(sim().setConfigObject("exposure_cfg", start));
    CDialogExposure dialog;
    dialog.OnInitDialog();
    EXPECT_EQ(edit(dialog, "edit1000")->text(), QStringLiteral("4294967295"));
    EXPECT_EQ(edit(dialog, "edit1001")->text(), QStringLiteral("4294967266"));
    EXPECT_EQ(edit(dialog, "edit1002")->text(), QStringLiteral("100"));
    // On OK the shutter text 4294967295 is beyond INT32_MAX, so it gets the integer prompt. Only
    // that one prompt appears; the gain field adds none of its own.
    dialog.OnCommand(CDialogExposure::ID_OK);
    EXPECT_EQ(m_boxes, std::vector<QString>{QStringLiteral("快门: 请输入一个整数。")});
    EXPECT_EQ(setsSinceStart("set_configure_exposure"), 0);
    // Nothing was sent, so the camera keeps its negative values.
    EXPECT_EQ(exposure()["max_shutter"], -1);
    EXPECT_EQ(exposure()["max_gain"], -30);
}

// With the nonzero-code fault the read fails. The controls are cleared, and no message box is
// shown.
TEST_F(ExposureDialogTest, FailedReadClearsTheControls)
{
    ASSERT_TRUE(sim().setFault("nonzero-code", true));
    CDialogExposure dialog;
    // These values are set before OnInitDialog, so the test proves a failed read clears the
    // controls rather than merely not filling them.
    box(dialog, "check1020")->setChecked(true);
    edit(dialog, "edit1000")->setText(QStringLiteral("500"));
    dialog.OnInitDialog();
    EXPECT_FALSE(box(dialog, "check1020")->isChecked());
    EXPECT_FALSE(box(dialog, "check1021")->isChecked());
    for (const char* name : {"edit1000", "edit1001", "edit1002"})
        EXPECT_TRUE(edit(dialog, name)->text().isEmpty()) << name;
    EXPECT_TRUE(m_boxes.empty());
    // The dialog itself says why it is blank, below its controls.
    const auto* note = dialog.findChild<QLabel*>(QLatin1String(CAMERA_DOWN_NOTE));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().contains(QStringLiteral("无法读取相机的曝光参数")));
    // The note must lie between the bottom of the last edit and the bottom of the dialog.
    EXPECT_GE(note->geometry().top(), edit(dialog, "edit1002")->geometry().bottom());
    EXPECT_LE(note->geometry().bottom(), dialog.height());
}

// After a good read no note label exists, and the dialog keeps the height it had before
// OnInitDialog.
TEST_F(ExposureDialogTest, ReadValuesNeedNoNote)
{
    CDialogExposure dialog;
    const int height = dialog.height();
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.findChild<QLabel*>(QLatin1String(CAMERA_DOWN_NOTE)), nullptr);
    EXPECT_EQ(dialog.height(), height);
}

TEST_F(ExposureDialogTest, RunsModallyAndOnlyOkWrites)
{
    struct Case {
        const char* button;
        int sets;
    };
    // Cancel runs first, and no SetUp runs between the rows. So brightness 100 after Cancel comes
    // from the fixture's values, and the OK row's 42 comes last.
    for (const Case& c : {Case{"button2", 0}, Case{"button1", 1}}) {
        const int before = sim().requestCount("set_configure_exposure");
        bool seen = false;
        // A zero timeout fires once the modal loop inside RunExposureDialog processes events, so
        // the lambda acts on the open dialog. A failed ASSERT only returns from the lambda, which
        // is why seen is checked afterwards.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CDialogExposure*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen = true;
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("曝光参数"));
            auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("button1"));
            auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("button2"));
            EXPECT_EQ(ok->text(), QStringLiteral("确定"));
            // Cancel must sit to the left of OK.
            EXPECT_LT(cancel->x(), ok->x());
            edit(*dialog, "edit1002")->setText(QStringLiteral("42"));
            dialog->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
        });
        // RunExposureDialog returns 0 whichever button closed it. Only the request count and the
        // brightness tell OK from Cancel.
        EXPECT_EQ(RunExposureDialog(nullptr), 0);
        EXPECT_TRUE(seen);
        EXPECT_EQ(sim().requestCount("set_configure_exposure") - before, c.sets) << c.button;
        EXPECT_EQ(exposure()["brightness"], c.sets ? 42 : 100) << c.button;
    }
}
