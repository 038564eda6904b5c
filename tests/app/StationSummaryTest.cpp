/*
 * Checks how the camera summaries, alarms and journal status of a whole station are folded into
 * one list of status fields. The helpers below build each camera's snapshot at a fixed 10:00
 * clock, make a limit alarm and find a field by name. The tests expect the alarm field first and
 * look up the others by name, so their order after the first is not pinned. A history field is
 * expected only when a history status is passed in.
 */
#include "app/StationSummary.h"

#include <gtest/gtest.h>

namespace {

// Milliseconds of wall time on day 20000 after the epoch, for example clock(9, 12, 30) is that
// day's start plus 33150 s, that is 33,150,000 ms.
WallMs clock(int h, int m, int s)
{
    return WallMs{20'000} * MS_PER_DAY + ((h * 60 + m) * 60 + s) * WallMs{1000};
}

// The snapshot is taken at 10:00, two hours after the start. An online camera was last heard at
// 9:59:59 and has been online since 8:00:05. An offline one was last heard at 9:12:30, and its
// since is that same moment, which the details show as the offline time. The record folder is
// named after the camera, or after its address when the name is empty.
CameraSummary camera(const std::string& name, const std::string& address, bool online)
{
    CameraSummary c{name, address, {}};
    c.snapshot.now = clock(10, 0, 0);
    c.snapshot.startedAt = clock(8, 0, 0);
    c.snapshot.cameraOnline = online;
    c.snapshot.lastSignOfLife = online ? clock(9, 59, 59) : clock(9, 12, 30);
    c.snapshot.since = online ? clock(8, 0, 5) : c.snapshot.lastSignOfLife;
    c.snapshot.records.connected = online;
    c.snapshot.storage.recordFolder = "/data/record/" + (name.empty() ? address : name);
    c.snapshot.storage.spaceKnown = true;
    // 50 GiB free of 100 GiB, half the disk, so a default camera never counts as low on space.
    c.snapshot.storage.freeBytes = 50ull << 30;
    c.snapshot.storage.totalBytes = 100ull << 30;
    return c;
}

// The value 25 mm against a 10 mm limit on target 0, axis x is what the expected text prints as
// 25.00/10.00 mm.
Alarm limitAlarm(int64_t id, const std::string& address, const std::string& raisedAt)
{
    Alarm alarm;
    alarm.id = id;
    alarm.camera = address;
    alarm.kind = AlarmKind::Limit;
    alarm.target = 0;
    alarm.axis = AlarmAxis::X;
    alarm.valueMm = 25;
    alarm.limitMm = 10;
    alarm.raisedAt = raisedAt;
    return alarm;
}

// Returns a pointer into the vector, so it is valid only while that vector lives, and null when no
// field has the name.
const StatusField* byName(const std::vector<StatusField>& fields, const std::string& name)
{
    for (const StatusField& field : fields)
        if (field.name == name)
            return &field;
    return nullptr;
}

// A station of three cameras, one offline, with a record link down, the least space on one
// folder and an alarm on another: every summary field says so and names the camera concerned.
TEST(StationSummary, SumsUpEveryCameraAndNamesTheOneConcerned)
{
    std::vector<CameraSummary> cameras{camera("北桥", "127.0.0.2", true),
                                       camera("", "127.0.0.3", false),
                                       camera("南桥", "127.0.0.4", true)};
    // Today's counts add up to 120 + 30 + 7 = 157. The last record is the latest of the three
    // times, 9:59:59 on the third camera.
    cameras[0].snapshot.records.recordsToday = 120;
    cameras[0].snapshot.records.lastRecord = clock(9, 59, 58);
    cameras[1].snapshot.records.recordsToday = 30;
    cameras[1].snapshot.records.lastRecord = clock(9, 12, 29);
    cameras[2].snapshot.records.recordsToday = 7;
    cameras[2].snapshot.records.lastRecord = clock(9, 59, 59);
    // 512 MiB is the least free space of the three, so the storage field names the third camera's
    // folder.
    cameras[2].snapshot.storage.freeBytes = 512ull << 20; // low
    // Alarm 2 was raised later, so the text names the camera at its address, 南桥, and counts both
    // alarms as unacknowledged.
    const std::vector<Alarm> alarms{limitAlarm(1, "127.0.0.2", "2024-10-05T09:00:00.000"),
                                    limitAlarm(2, "127.0.0.4", "2024-10-05T09:30:00.000")};
    HistoryStatus history;
    history.available = true;
    const std::vector<StatusField> fields =
        stationSummaryFields(cameras, alarms, {}, &history, "/data/measurements.sqlite");

    // Five fields: alarm, camera, records and storage, plus history because a history status was
    // given.
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[0].name, "statusAlarm");
    EXPECT_EQ(fields[0].text, "报警: 南桥 超限 靶标0 x 25.00/10.00 mm (共2条未确认)");
    EXPECT_EQ(fields[0].level, StatusLevel::Failure);

    const StatusField* online = byName(fields, "statusCamera");
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(online->text, "相机在线 2/3");
    EXPECT_EQ(online->brief, "在线 2/3");
    // One camera of three offline is already a failure, and each details line names a camera, or
    // only its address when it has none.
    EXPECT_EQ(online->level, StatusLevel::Failure);
    EXPECT_EQ(online->details,
              "北桥 127.0.0.2 在线\n127.0.0.3 离线 自 09:12:30\n南桥 127.0.0.4 在线");

    const StatusField* records = byName(fields, "statusRecords");
    ASSERT_NE(records, nullptr);
    // Two record links of three give a warning, and the details list the unconnected camera by
    // address because it has no name.
    EXPECT_EQ(records->text, "最后记录 09:59:59 今日 157 条 记录连接 2/3");
    EXPECT_EQ(records->level, StatusLevel::Warning);
    EXPECT_NE(records->details.find("未连接: 127.0.0.3"), std::string::npos);

    const StatusField* storage = byName(fields, "statusStorage");
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->text, "存储 /data/record/南桥 剩余 512 MiB");
    EXPECT_EQ(storage->level, StatusLevel::Warning);

    ASSERT_NE(byName(fields, "statusHistory"), nullptr);

    // A failed store outweighs low space, wherever it happened.
    cameras[0].snapshot.records.storageError = "No space left on device";
    cameras[0].snapshot.records.storageErrorAt = clock(9, 58, 0);
    // No alarms and a null history status: the alarm field is quiet and no history field is made.
    const std::vector<StatusField> failed = stationSummaryFields(cameras, {}, {}, nullptr, "");
    storage = byName(failed, "statusStorage");
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->level, StatusLevel::Failure);
    EXPECT_EQ(storage->details.rfind("北桥: ", 0), 0u) << storage->details;
    EXPECT_EQ(byName(failed, "statusHistory"), nullptr);
    EXPECT_EQ(failed[0].text, "无报警");
}

// All cameras well and the alarms acknowledged: nothing is loud.
TEST(StationSummary, QuietStationIsQuiet)
{
    // Both cameras are online with half their disk free, and the only alarm is both cleared and
    // acknowledged, so it no longer counts.
    const std::vector<CameraSummary> cameras{camera("a", "10.0.0.1", true),
                                             camera("b", "10.0.0.2", true)};
    Alarm acknowledged = limitAlarm(1, "10.0.0.1", "2024-10-05T09:00:00.000");
    acknowledged.clearedAt = "2024-10-05T09:01:00.000";
    acknowledged.acknowledgedAt = "2024-10-05T09:02:00.000";
    const std::vector<StatusField> fields =
        stationSummaryFields(cameras, {acknowledged}, {}, nullptr, "");
    for (const StatusField& field : fields)
        EXPECT_EQ(field.level, StatusLevel::Normal) << field.name << ": " << field.text;
    EXPECT_EQ(fields[0].text, "无报警");
    EXPECT_EQ(byName(fields, "statusCamera")->text, "相机在线 2/2");
}

} // namespace
