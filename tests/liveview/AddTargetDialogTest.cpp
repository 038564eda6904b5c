/*
 * Drives the add-target dialog against a real CameraView. Widgets are looked up by object name,
 * filled in and clicked, and the effect is read back from the view's target list. The tests cover
 * the texts and defaults, how OK turns the fields into a target slot, the prompts for values that
 * could not be detected, and RunAddTargetDialog's modal run on a full list and after a slot is
 * freed. Message boxes go through a hook, so prompts are collected without a box blocking the
 * test.
 */
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QValidator>

#include <gtest/gtest.h>

#include "liveview/CDialogAddTarget.h"
#include "liveview/CameraView.h"
#include "liveview/core/Targets.h"
#include "platform/ui/MessageBox.h"

namespace {

// EXPECT_NE rather than ASSERT_NE, because gtest's fatal assertions work only in functions
// returning void; a missing widget is reported and nullptr is returned.
template <typename T> T* child(QWidget& dialog, const char* name)
{
    T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

class AddTargetDialog : public testing::Test {
protected:
    // Each test gets a fresh view, so the target count starts at zero.
    CameraView view;
};

TEST_F(AddTargetDialog, OpensWithItsTextsAndDefaults)
{
    CDialogAddTarget dialog(&view, nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("添加靶标"));
    EXPECT_EQ(child<QGroupBox>(dialog, "group1")->title(), QStringLiteral("靶标类型"));
    EXPECT_EQ(child<QRadioButton>(dialog, "radio1003")->text(), QStringLiteral("圆形黑色内靶"));
    EXPECT_EQ(child<QRadioButton>(dialog, "radio1004")->text(), QStringLiteral("环形白色靶标"));
    EXPECT_EQ(child<QLabel>(dialog, "label1005")->text(), QStringLiteral("靶标直径(mm)："));
    EXPECT_EQ(child<QLabel>(dialog, "label1006")->text(), QStringLiteral("靶标直径(piexl)："));
    EXPECT_EQ(child<QLabel>(dialog, "label1007")->text(), QStringLiteral("最大直径偏差(%)："));
    EXPECT_EQ(child<QPushButton>(dialog, "button1")->text(), QStringLiteral("确定"));
    EXPECT_TRUE(child<QPushButton>(dialog, "button1")->isDefault());
    EXPECT_EQ(child<QPushButton>(dialog, "button2")->text(), QStringLiteral("取消"));

    EXPECT_TRUE(child<QRadioButton>(dialog, "radio1003")->isChecked());
    EXPECT_FALSE(child<QRadioButton>(dialog, "radio1004")->isChecked());
    EXPECT_EQ(child<QLineEdit>(dialog, "edit1005")->text(), QStringLiteral("90"));
    EXPECT_EQ(child<QLineEdit>(dialog, "edit1006")->text(), QStringLiteral("90"));
    EXPECT_EQ(child<QLineEdit>(dialog, "edit1007")->text(), QStringLiteral("30"));

    // The edits take digits only.
    QLineEdit* edit = child<QLineEdit>(dialog, "edit1005");
    QString text = QStringLiteral("12a");
    int position = 0;
    // Letters and a minus sign are rejected outright, so only non-negative digits can be typed.
    EXPECT_EQ(edit->validator()->validate(text, position), QValidator::Invalid);
    text = QStringLiteral("-1");
    EXPECT_EQ(edit->validator()->validate(text, position), QValidator::Invalid);
}

TEST_F(AddTargetDialog, OkAddsTheTargetAndCancelDoesNot)
{
    {
        CDialogAddTarget dialog(&view, nullptr);
        child<QRadioButton>(dialog, "radio1004")->setChecked(true);
        child<QLineEdit>(dialog, "edit1005")->setText(QStringLiteral("50"));
        child<QLineEdit>(dialog, "edit1006")->setText(QStringLiteral("120"));
        child<QLineEdit>(dialog, "edit1007")->setText(QStringLiteral("25"));
        // OK takes a white ring of 50 mm and 120 pixels with a 25 per cent deviation.
        child<QPushButton>(dialog, "button1")->click();
        EXPECT_TRUE(dialog.added());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    ASSERT_EQ(view.m_targetCount, 1);
    const TargetSlot& slot = view.m_targets[0];
    EXPECT_EQ(slot.type, TARGET_WHITE_RING);
    EXPECT_EQ(slot.target_mm, 50);
    EXPECT_EQ(slot.target_pixels, 120);
    // The deviation is entered in per cent and stored as a fraction: 25 becomes 0.25.
    EXPECT_FLOAT_EQ(slot.target_ddp, 0.25f);
    // With no frame set the picture is 2048 x 1536, with its centre at (1024, 768); the region is
    // the 200-pixel square around that point, 924 to 1124 across and 668 to 868 down.
    EXPECT_EQ(slot.roi, (SlotRect{924, 668, 1124, 868})); // the middle of a 2048 x 1536 picture

    {
        CDialogAddTarget dialog(&view, nullptr);
        // Only the deviation changes, so the other fields keep their defaults: a black dot of 90
        // mm, and 100 per cent is stored as 1.0.
        child<QLineEdit>(dialog, "edit1007")->setText(QStringLiteral("100"));
        child<QPushButton>(dialog, "button1")->click();
    }
    ASSERT_EQ(view.m_targetCount, 2);
    EXPECT_EQ(view.m_targets[1].type, TARGET_BLACK_DOT);
    EXPECT_EQ(view.m_targets[1].target_mm, 90);
    EXPECT_FLOAT_EQ(view.m_targets[1].target_ddp, 1.0f);
    // The second target is not given the first one's region.
    EXPECT_NE(view.m_targets[1].roi, view.m_targets[0].roi);

    {
        CDialogAddTarget dialog(&view, nullptr);
        // Cancel leaves added() false and the list unchanged.
        child<QPushButton>(dialog, "button2")->click();
        EXPECT_FALSE(dialog.added());
    }
    EXPECT_EQ(view.m_targetCount, 2);
}

// A size of nothing, one larger than any target the camera finds or than the picture, or a
// deviation outside 1 to 100 per cent would give a target that is never found: the field is
// prompted for, naming it, the dialog stays open and nothing is added.
TEST_F(AddTargetDialog, ValuesThatCannotBeDetectedPromptAndAddNothing)
{
    // A frame of 640 x 480 shown at zoom-out 2: the picture is 1280 x 960.
    const std::vector<uint8_t> frame(size_t{640} * 480 * 3, 0);
    ASSERT_TRUE(view.SetFrame(frame.data(), 640, 480));
    view.m_zoomOut = 2;
    QImage canvas(64, 48, QImage::Format_RGB32);
    QPainter painter(&canvas);
    // Painting sets the picture size from the frame and the zoom-out: 640 x 2 by 480 x 2 gives
    // 1280 x 960, and the pixel limit of 960 in the prompts is its smaller side.
    view.PaintFrame(painter, canvas.size());
    painter.end();
    ASSERT_EQ(view.pictureSize(), QSize(1280, 960));

    struct Case {
        const char* field;
        const char* text;
        const char* prompt;
    };
    // Zero and values that are too large get the range prompt; empty text and 99999999999, which
    // does not fit an int, get the prompt for an integer instead.
    const Case cases[] = {
        {"edit1005", "0", "靶标直径(mm): 请输入 1 到 2000 之间的整数。"},
        {"edit1005", "99999", "靶标直径(mm): 请输入 1 到 2000 之间的整数。"},
        {"edit1005", "", "靶标直径(mm): 请输入一个整数。"},
        {"edit1006", "0", "靶标直径(piexl): 请输入 1 到 960 之间的整数。"},
        {"edit1006", "961", "靶标直径(piexl): 请输入 1 到 960 之间的整数。"},
        {"edit1006", "99999999999", "靶标直径(piexl): 请输入一个整数。"},
        {"edit1007", "0", "最大直径偏差(%): 请输入 1 到 100 之间的整数。"},
        {"edit1007", "101", "最大直径偏差(%): 请输入 1 到 100 之间的整数。"},
    };
    std::vector<QString> prompts;
    // The hook collects each prompt's text instead of showing a box; the previous hook is put back
    // after the loop.
    const MessageBoxHook previous = setMessageBoxHook(
        [&prompts](QWidget*, const QString& text, const QString&) { prompts.push_back(text); });
    for (const Case& c : cases) {
        prompts.clear();
        CDialogAddTarget dialog(&view, nullptr);
        // The dialog is shown so that isVisible can tell whether OK closed it.
        dialog.show();
        QLineEdit* field = child<QLineEdit>(dialog, c.field);
        field->setText(QString::fromLatin1(c.text));
        child<QPushButton>(dialog, "button1")->click();
        EXPECT_EQ(prompts, std::vector<QString>{QString::fromUtf8(c.prompt)}) << c.text;
        EXPECT_TRUE(dialog.isVisible()) << c.field << ' ' << c.text;
        EXPECT_FALSE(dialog.added());
        // The rejected field's whole text is selected, ready to be typed over.
        EXPECT_EQ(field->selectedText(), field->text());
        EXPECT_EQ(view.m_targetCount, 0);
    }
    setMessageBoxHook(previous);
}

TEST_F(AddTargetDialog, RunsModallyAndSaysNothingWhenTheListIsFull)
{
    // Every slot is filled before the dialog runs.
    for (int i = 0; i < MAX_TARGETS; ++i)
        view.AddTarget(TARGET_BLACK_DOT, 1, 1, 0.1f);
    // Presses OK on whatever modal dialog is open once the loop runs.
    QTimer::singleShot(0, [] {
        // A zero-delay timer fires only once the modal dialog's own event loop is running, so the
        // active modal widget is this dialog.
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        modal->findChild<QPushButton*>(QStringLiteral("button1"))->click();
    });
    // On a full list, OK adds nothing and RunAddTargetDialog returns false.
    EXPECT_FALSE(RunAddTargetDialog(&view, nullptr));
    EXPECT_EQ(view.m_targetCount, MAX_TARGETS);

    // Freeing one slot lets the next OK add a target, which fills the list again.
    view.DeleteTarget(view.targetToDelete());
    QTimer::singleShot(0, [] {
        QApplication::activeModalWidget()
            ->findChild<QPushButton*>(QStringLiteral("button1"))
            ->click();
    });
    EXPECT_TRUE(RunAddTargetDialog(&view, nullptr));
    EXPECT_EQ(view.m_targetCount, MAX_TARGETS);
}

} // namespace
