// The export dialog as the operator uses it: times typed key by key, the camera list read from
// the journal, a day as the range, the question before a file is replaced, and a refused or
// failed export that keeps the dialog open with what was entered.

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "AppTestSupport.h"
#include "app/CDialogExport.h"
#include "history/HistoryRows.h"
#include "history/SqliteJournal.h"
#include "platform/ui/MessageBox.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

namespace {

// Two cameras of one station; target 0 only. Camera .20 over the edges of 2026-12-15.
std::string journalOfTwoCameras(const testsupport::ScratchDir& dir)
{
    const std::string path = dir.file("measurements.sqlite");
    SqliteJournal journal(path);
    EXPECT_TRUE(journal.open());
    HistoryBatch batch;
    const auto add = [&batch](const std::string& camera, const std::string& time, double x) {
        MeasurementRecord record;
        record.station = "north";
        record.camera = camera;
        record.measuredAt = time;
        record.timeText = time;
        record.receivedAt = utcNowIso();
        record.targets.push_back({0, 0, x, -x, 0, 0, 80, 0.9});
        batch.measurements.push_back(record);
    };
    add("192.168.1.20", "2026-12-14T23:59:59.999", 1);
    add("192.168.1.20", "2026-12-15T00:00:00.000", 2);
    add("192.168.1.21", "2026-12-15T12:00:00.000", 3);
    add("192.168.1.20", "2026-12-15T23:59:59.999", 4);
    add("192.168.1.20", "2026-12-16T00:00:00.000", 5);
    EXPECT_TRUE(journal.store(batch));
    return path;
}

// Every line of the file after the header, without the line break.
std::vector<std::string> dataLines(const std::string& file)
{
    std::vector<std::string> out;
    const std::string text = testsupport::readFile(file);
    size_t at = text.find("\r\n");
    while (at != std::string::npos && at + 2 < text.size()) {
        const size_t end = text.find("\r\n", at + 2);
        out.push_back(text.substr(at + 2, end - at - 2));
        at = end;
    }
    return out;
}

// Hooks that take the dialog's messages and answer its questions while the object exists.
class Boxes final {
public:
    explicit Boxes(bool answer) : m_answer(answer)
    {
        setMessageBoxHook(
            [this](QWidget*, const QString& text, const QString&) { told.push_back(text); });
        setQuestionBoxHook([this](QWidget*, const QString& text, const QString&) {
            asked.push_back(text);
            return m_answer;
        });
    }
    ~Boxes()
    {
        setMessageBoxHook({});
        setQuestionBoxHook({});
    }
    Boxes(const Boxes&) = delete;
    Boxes& operator=(const Boxes&) = delete;
    void answer(bool yes) { m_answer = yes; }

    std::vector<QString> told;
    std::vector<QString> asked;

private:
    bool m_answer;
};

class ExportDialog : public ::testing::Test {
protected:
    void SetUp() override { apptest::application(); }
};

// Keys go to the field with the focus as they would from a keyboard: a whole time typed over
// the selection, one part overwritten, a date alone, a pasted time.
TEST_F(ExportDialog, TimesAreTakenAsTyped)
{
    testsupport::ScratchDir dir;
    CDialogExport dialog(dir.file("measurements.sqlite"));
    dialog.show();

    CDialogExportTimeField* to = dialog.m_to;
    to->setFocus();
    QTest::keyClick(to, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(to, QStringLiteral("2026-12-15 20:30:00"));
    EXPECT_EQ(to->dateTime(), QDateTime(QDate(2026, 12, 15), QTime(20, 30, 0)));
    EXPECT_EQ(to->rangeEnd(), "2026-12-15T20:30:00.000");

    // The minutes selected and typed over: only they change.
    to->setSelection(14, 2);
    QTest::keyClicks(to, QStringLiteral("45"));
    EXPECT_EQ(to->dateTime(), QDateTime(QDate(2026, 12, 15), QTime(20, 45, 0)));

    // The time part deleted: a date alone is the end of that day as the end of the range.
    to->setCursorPosition(to->text().size());
    for (int key = 0; key < 9; ++key)
        QTest::keyClick(to, Qt::Key_Backspace);
    EXPECT_EQ(to->rangeEnd(), "2026-12-15T23:59:59.999");

    CDialogExportTimeField* from = dialog.m_from;
    from->setFocus();
    QTest::keyClick(from, Qt::Key_A, Qt::ControlModifier);
    QGuiApplication::clipboard()->setText(QStringLiteral("2026-12-01T08:00"));
    QTest::keyClick(from, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(from->rangeStart(), "2026-12-01T08:00:00.000");
}

// The cameras come from the journal; a day alone as both ends gives that day's rows of the
// chosen camera; an existing file is replaced only after 是.
TEST_F(ExportDialog, CameraAndDayChosenAndReplacingAsked)
{
    testsupport::ScratchDir dir;
    const std::string journal = journalOfTwoCameras(dir);
    const std::string file = dir.file("day.csv");
    std::ofstream(file) << "older export";

    CDialogExport dialog(journal);
    ASSERT_EQ(dialog.m_camera->count(), 3);
    EXPECT_EQ(dialog.m_camera->itemText(0), QString::fromUtf8("全部相机"));
    EXPECT_EQ(dialog.m_camera->itemText(1), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(dialog.m_camera->itemText(2), QStringLiteral("192.168.1.21"));
    dialog.m_from->setText(QStringLiteral("2026-12-15"));
    dialog.m_to->setText(QStringLiteral("2026-12-15"));
    dialog.m_camera->setCurrentIndex(1);
    dialog.m_fileEdit->setText(QString::fromStdString(file));
    dialog.show();

    Boxes boxes(false);
    dialog.accept();
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_TRUE(boxes.asked[0].contains(QString::fromStdString(file)));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(testsupport::readFile(file), "older export");

    boxes.answer(true);
    dialog.accept();
    EXPECT_EQ(boxes.asked.size(), 2u);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.rowsWritten(), 2u);
    EXPECT_EQ(dataLines(file),
              (std::vector<std::string>{
                  "north,192.168.1.20,2026-12-15T00:00:00.000,0,0,2,-2,0,0,80,0.9",
                  "north,192.168.1.20,2026-12-15T23:59:59.999,0,0,4,-4,0,0,80,0.9"}));
    EXPECT_TRUE(boxes.told.empty());
}

// A time that is not one, a FIFO as the file, a folder that does not exist: each is said and
// the dialog stays open with everything entered, nothing asked and nothing written.
TEST_F(ExportDialog, RefusedOrFailedExportKeepsTheDialogOpen)
{
    testsupport::ScratchDir dir;
    const std::string journal = journalOfTwoCameras(dir);
    const std::string fifo = dir.file("fifo.csv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    CDialogExport dialog(journal);
    dialog.m_from->setText(QStringLiteral("2026-12-15 25:00"));
    dialog.m_to->setText(QStringLiteral("2026-12-16"));
    dialog.m_allTargets->setChecked(false);
    dialog.m_targets->setText(QStringLiteral("0"));
    dialog.show();
    Boxes boxes(true);

    struct Case {
        QString from;
        QString file;
        QString said;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("2026-12-15 25:00"), QString::fromStdString(dir.file("a.csv")),
         QString::fromUtf8("\"从\" 不是时间: 2026-12-15 25:00")},
        {QStringLiteral("2026-12-15"), QString::fromStdString(fifo), QStringLiteral("a FIFO")},
        {QStringLiteral("2026-12-15"), QString::fromStdString(dir.file("none/a.csv")),
         QString::fromUtf8("导出失败: cannot create a file in ") +
             QString::fromStdString(dir.file("none"))},
    };
    for (const Case& c : cases) {
        boxes.told.clear();
        dialog.m_from->setText(c.from);
        dialog.m_fileEdit->setText(c.file);
        dialog.accept();
        ASSERT_EQ(boxes.told.size(), 1u) << c.file.toStdString();
        EXPECT_TRUE(boxes.told[0].contains(c.said)) << boxes.told[0].toStdString();
        EXPECT_TRUE(dialog.isVisible()) << c.file.toStdString();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.m_from->text(), c.from);
        EXPECT_EQ(dialog.m_to->text(), QStringLiteral("2026-12-16"));
        EXPECT_EQ(dialog.m_targets->text(), QStringLiteral("0"));
        EXPECT_EQ(dialog.m_fileEdit->text(), c.file);
    }
    EXPECT_TRUE(boxes.asked.empty());
    struct stat status {};
    ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

} // namespace
