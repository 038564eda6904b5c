// The alarm list over a real journal: this run's alarms first, then the earlier runs' alarms
// kept in the journal, newest first, over the chosen span and never more than its limit.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "alarms/AlarmCenter.h"
#include "alarms/AlarmRules.h"
#include "app/CAlarmList.h"
#include "history/SqliteJournal.h"
#include "runtime/WallTime.h"

namespace {

// One hour in milliseconds; the run is set to start one hour before now, and the stored rows are
// placed whole hours or days back from now.
constexpr WallMs HOUR_MS = 3'600'000;

// Builds a journal row for an earlier run's alarm: cleared one minute after it was raised, and
// acknowledged two minutes after only when asked. Only a "limit" row gets axis x, value 31.25 and
// limit 30, which the list shows in its kind and value columns.
AlarmRow storedAlarm(WallMs raisedAt, const char* kind, int target, bool acknowledged)
{
    AlarmRow row;
    row.station = "st";
    row.camera = "192.168.1.20";
    row.raisedAt = isoFromWallMs(raisedAt);
    row.clearedAt = isoFromWallMs(raisedAt + 60'000);
    if (acknowledged)
        row.acknowledgedAt = isoFromWallMs(raisedAt + 120'000);
    row.kind = kind;
    row.target = target;
    if (std::string(kind) == "limit") {
        row.axis = "x";
        row.valueMm = 31.25;
        row.limitMm = 30;
    }
    return row;
}

class AlarmList : public ::testing::Test {
protected:
    void SetUp() override
    {
        apptest::application();
        ASSERT_TRUE(dir.isValid());
        journalPath = dir.filePath(QStringLiteral("measurements.sqlite")).toStdString();
        // Journal rows raised before runStart count as earlier runs' alarms; the rest belong to
        // this run.
        now = wallNowMs();
        runStart = now - HOUR_MS;
        // This run: a silent camera, raised on the run's own clock.
        AlarmCenterOptions options;
        options.settings.silenceMs = 1000;
        // The center reads the fixture's clock member, so the test moves time by assigning it.
        // Records are expected from now - 10000 and the tick comes at now: 10000 ms without a
        // record is past silenceMs 1000, which raises exactly one silent alarm.
        options.clock = steadyAsWall([this] { return clock; });
        alarms = std::make_unique<AlarmCenter>(options, nullptr);
        clock = now - 10'000;
        alarms->setRecordsExpected(true, "192.168.1.20");
        clock = now;
        alarms->tick("192.168.1.20");
        ASSERT_EQ(alarms->alarms().size(), 1u);
    }

    void store(const std::vector<AlarmRow>& rows)
    {
        // Each call opens the journal and stores one batch that holds only alarm rows.
        SqliteJournal journal(journalPath);
        ASSERT_TRUE(journal.open());
        HistoryBatch batch;
        batch.alarms = rows;
        ASSERT_TRUE(journal.store(batch));
    }

    std::vector<QString> column(const CAlarmList& list, int column)
    {
        // Reads the text of every row in the given column; every row must have an item there,
        // since the item is dereferenced.
        std::vector<QString> texts;
        for (int row = 0; row < list.m_table->rowCount(); ++row)
            texts.push_back(list.m_table->item(row, column)->text());
        return texts;
    }

    QTemporaryDir dir;
    std::string journalPath;
    WallMs now = 0;
    WallMs runStart = 0;
    WallMs clock = 0;
    std::unique_ptr<AlarmCenter> alarms;
};

QString listed(WallMs instant)
{
    // Cuts the ISO text to its first 19 characters, which drops the milliseconds, and puts a space
    // for the T, e.g. "1970-01-01T00:00:00.000" becomes "1970-01-01 00:00:00".
    return QString::fromStdString(isoFromWallMs(instant).substr(0, 19))
        .replace(QLatin1Char('T'), QLatin1Char(' '));
}

TEST_F(AlarmList, ShowsThisRunFirstThenTheJournalsEarlierAlarmsNewestFirstBySpan)
{
    store({storedAlarm(now - 30 * 24 * HOUR_MS, "lost", 1, true),
           storedAlarm(now - 2 * HOUR_MS, "limit", 2, false),
           storedAlarm(now - 3 * 24 * HOUR_MS, "storage", -1, true),
           // This run's alarm as the journal keeps it: listed once, as this run's.
           storedAlarm(now, "silent", -1, false)});
    // The run's start goes in as ISO text and divides this run's alarms from the journal's earlier
    // ones.
    CAlarmList list(*alarms, nullptr, journalPath, isoFromWallMs(runStart));
    const QString current = QString::fromStdString(alarms->alarms()[0].raisedAt.substr(0, 19))
                                .replace(QLatin1Char('T'), QLatin1Char(' '));

    // The last 7 days by default: this run's alarm, the note, then 2 h and 3 days ago.
    ASSERT_EQ(list.m_table->rowCount(), 4);
    // The 30-day row is outside the 7 days, and the stored copy raised at now is not listed a
    // second time.
    EXPECT_EQ(column(list, 0),
              (std::vector<QString>{current, QStringLiteral("较早的报警 (最近7天)"),
                                    listed(now - 2 * HOUR_MS), listed(now - 3 * 24 * HOUR_MS)}));
    EXPECT_EQ(list.m_table->item(2, 3)->text(), QStringLiteral("超限 x"));
    EXPECT_EQ(list.m_table->item(2, 5)->text(), QStringLiteral("31.25"));
    EXPECT_EQ(list.m_table->item(3, 3)->text(), QStringLiteral("存储失败"));

    // One day keeps only the row from 2 h ago; ALL also brings in the 30-day row as the fifth row.
    list.m_span->setCurrentIndex(CAlarmList::LAST_DAY);
    EXPECT_EQ(column(list, 0),
              (std::vector<QString>{current, QStringLiteral("较早的报警 (最近24小时)"),
                                    listed(now - 2 * HOUR_MS)}));
    list.m_span->setCurrentIndex(CAlarmList::ALL);
    ASSERT_EQ(list.m_table->rowCount(), 5);
    EXPECT_EQ(list.m_table->item(4, 0)->text(), listed(now - 30 * 24 * HOUR_MS));

    // Acknowledging all touches this run's alarms only; the earlier ones stay as kept.
    list.m_acknowledgeAll->click();
    EXPECT_TRUE(alarms->alarms()[0].acknowledged());
    // Row 2 is the stored limit alarm, kept unacknowledged, so its acknowledged cell stays empty.
    EXPECT_TRUE(list.m_table->item(2, 2)->text().isEmpty());
}

TEST_F(AlarmList, ALongKeptTableIsShownUpToTheLimitAndAMissingOneAsNone)
{
    {
        // With an empty journal there are two rows: this run's alarm and a note that there are no
        // earlier ones.
        CAlarmList list(*alarms, nullptr, journalPath, isoFromWallMs(runStart));
        ASSERT_EQ(list.m_table->rowCount(), 2);
        EXPECT_EQ(list.m_table->item(1, 0)->text(), QStringLiteral("较早的报警 (最近7天): 无"));
    }
    std::vector<AlarmRow> rows;
    for (int i = 0; i < CAlarmList::EARLIER_LIMIT + 100; ++i)
        rows.push_back(storedAlarm(runStart - (i + 1) * 60'000, "lost", i % 4, true));
    store(rows);
    CAlarmList list(*alarms, nullptr, journalPath, isoFromWallMs(runStart));
    // Only the newest EARLIER_LIMIT rows are shown. Row 2 is i = 0, and the last row, 1 +
    // EARLIER_LIMIT, is raised EARLIER_LIMIT minutes before runStart. The 100 oldest rows are
    // dropped.
    ASSERT_EQ(list.m_table->rowCount(), 2 + CAlarmList::EARLIER_LIMIT);
    EXPECT_EQ(
        list.m_table->item(1, 0)->text(),
        QStringLiteral("较早的报警 (最近7天): 仅显示最新 %1 条").arg(CAlarmList::EARLIER_LIMIT));
    EXPECT_EQ(list.m_table->item(2, 0)->text(), listed(runStart - 60'000));
    EXPECT_EQ(list.m_table->item(1 + CAlarmList::EARLIER_LIMIT, 0)->text(),
              listed(runStart - CAlarmList::EARLIER_LIMIT * 60'000));
}

} // namespace
