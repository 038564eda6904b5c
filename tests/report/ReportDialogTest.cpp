// The report dialog as the operator uses it: the cameras read from the journal, a period and a
// camera chosen, the report written off the window's thread; a period that ends before it
// starts, a bad target list and a file that exists are asked about or refused, and the dialog
// stays open.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLineEdit>

#include "history/HistoryRows.h"
#include "history/SqliteJournal.h"
#include "platform/ui/MessageBox.h"
#include "report/ReportDialog.h"
#include "support/ScratchDir.h"

namespace {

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

    std::vector<QString> told;
    std::vector<QString> asked;

private:
    bool m_answer;
};

TEST(ReportDialog, WritesTheChosenPeriodAndRefusesWhatCannotBe)
{
    testsupport::ScratchDir dir;
    const std::string journalPath = dir.file("measurements.sqlite");
    {
        SqliteJournal journal(journalPath);
        ASSERT_TRUE(journal.open());
        HistoryBatch batch;
        for (const char* camera : {"192.168.1.21", "192.168.1.20"}) {
            MeasurementRecord record;
            record.station = "north";
            record.camera = camera;
            record.measuredAt = "2026-12-15T12:00:00.000";
            record.timeText = record.measuredAt;
            record.receivedAt = utcNowIso();
            record.targets.push_back({0, 0, 1.5, -0.5, 0, 0, 80, 0.9});
            batch.measurements.push_back(record);
        }
        ASSERT_TRUE(journal.store(batch));
    }
    CDialogReport dialog(journalPath);
    ASSERT_EQ(dialog.m_camera->count(), 3);
    EXPECT_EQ(dialog.m_camera->itemText(1), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(dialog.m_camera->itemText(2), QStringLiteral("192.168.1.21"));
    const QString file = QString::fromStdString(dir.file("report.pdf"));
    dialog.m_fileEdit->setText(file);
    dialog.m_camera->setCurrentIndex(1);
    Boxes boxes(false);

    dialog.m_from->setDateTime(QDateTime(QDate(2026, 12, 16), QTime(0, 0)));
    dialog.m_to->setDateTime(QDateTime(QDate(2026, 12, 15), QTime(0, 0)));
    dialog.accept();
    ASSERT_EQ(boxes.told.size(), 1u);
    EXPECT_TRUE(boxes.told[0].contains(QString::fromUtf8("开始时间")));

    dialog.m_from->setDateTime(QDateTime(QDate(2026, 12, 15), QTime(0, 0)));
    dialog.m_to->setDateTime(QDateTime(QDate(2026, 12, 16), QTime(0, 0)));
    dialog.m_allTargets->setChecked(false);
    dialog.m_targets->setText(QStringLiteral("0,48"));
    dialog.accept();
    ASSERT_EQ(boxes.told.size(), 2u);
    EXPECT_TRUE(boxes.told[1].contains(QStringLiteral("0,2,5")));
    EXPECT_FALSE(QFile::exists(file));

    dialog.m_targets->setText(QStringLiteral("0"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.file(), file);
    QFile pdf(file);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    pdf.close();

    // The file exists now: the dialog asks, and a no leaves the old report in place.
    dialog.setResult(QDialog::Rejected);
    const qint64 size = QFile(file).size();
    dialog.accept();
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(QFile(file).size(), size);
    EXPECT_EQ(boxes.told.size(), 2u);
}

} // namespace
