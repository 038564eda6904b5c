#include "runtime/StationState.h"

#include <string>

#include <gtest/gtest.h>

#include "runtime/WallTime.h"

namespace {

WallMs at(const char* text)
{
    return *parseRecordTime(text);
}

// A state on a clock the test moves by hand.
struct StationFixture : ::testing::Test {
    WallMs clock = at("2026-03-04 23:59:50.000");
    StationState state{[this] { return clock; }};
    void advance(WallMs ms) { clock += ms; }
};

TEST(WallTime, RecordTimesParseOntoOneScale)
{
    const struct {
        const char* text;
        bool valid;
        const char* clock;
    } cases[] = {
        {"2021-03-04 05:06:15.934", true, "05:06:15"},
        {"2021-03-04 05:06:15", true, "05:06:15"},
        {"1969-12-31 23:59:59.500", true, "23:59:59"},
        {"2024-02-29 00:00:00.000", true, "00:00:00"},
        {"2023-02-29 00:00:00.000", false, ""},
        {"2021-03-04 24:00:00.000", false, ""},
        {"2021-03-04 05:06:15.934x", false, ""},
        {"2021/03/04 05:06:15", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        const auto parsed = parseRecordTime(c.text);
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(clockText(*parsed), c.clock) << c.text;
        }
    }
    EXPECT_EQ(at("2021-03-05 00:00:00.000") - at("2021-03-04 23:59:59.934"), 66);
    EXPECT_EQ(wallDay(at("2021-03-05 00:00:00.000")) - wallDay(at("2021-03-04 23:59:59.999")), 1);
    EXPECT_EQ(wallDay(at("1969-12-31 23:59:59.999")), -1);
    platform::LocalTime local;
    local.year = 2021;
    local.month = 3;
    local.day = 4;
    local.hour = 5;
    local.minute = 6;
    local.second = 15;
    local.millisecond = 934;
    EXPECT_EQ(wallMs(local), at("2021-03-04 05:06:15.934"));
}

TEST_F(StationFixture, VideoGoesSilentTwoSecondsAfterItsLastFrame)
{
    StationSnapshot s = state.snapshot();
    EXPECT_FALSE(s.video.live);
    EXPECT_FALSE(s.cameraOnline);
    EXPECT_EQ(s.startedAt, clock);

    state.videoConnected(true);
    for (int i = 0; i < 25; ++i) {
        advance(40);
        state.videoFrame();
    }
    s = state.snapshot();
    EXPECT_TRUE(s.video.connected);
    EXPECT_TRUE(s.video.live);
    EXPECT_TRUE(s.cameraOnline);
    EXPECT_EQ(s.video.framesLastSecond, 25);
    const WallMs lastFrame = clock;
    EXPECT_EQ(s.video.lastFrame, lastFrame);

    advance(1999);
    s = state.snapshot();
    EXPECT_TRUE(s.video.live);
    EXPECT_EQ(s.video.framesLastSecond, 0);
    advance(1);
    s = state.snapshot();
    EXPECT_FALSE(s.video.live);
    EXPECT_TRUE(s.cameraOnline); // the camera itself is given longer
    advance(StationState::CAMERA_SILENCE_MS - StationState::NO_SIGNAL_MS);
    s = state.snapshot();
    EXPECT_FALSE(s.cameraOnline);
    EXPECT_EQ(s.lastSignOfLife, lastFrame); // "offline since" the last thing heard

    state.videoConnected(false);
    EXPECT_EQ(state.snapshot().video.connectedAt, clock);
    advance(500);
    state.videoConnected(false); // no change, no new instant
    EXPECT_EQ(state.snapshot().video.connectedAt, clock - 500);

    state.videoConnected(true);
    state.videoFrame();
    s = state.snapshot();
    EXPECT_TRUE(s.video.live);
    EXPECT_TRUE(s.cameraOnline);

    // Both connections closed by the camera: offline at once, since its last frame.
    const WallMs heard = clock;
    advance(100);
    state.videoConnected(false);
    s = state.snapshot();
    EXPECT_TRUE(s.video.live);
    EXPECT_FALSE(s.cameraOnline);
    EXPECT_EQ(s.lastSignOfLife, heard);
}

// Online since: when the camera came online, not when it was last heard from; a silence past
// CAMERA_SILENCE_MS or a time with no connection open starts it again. Offline since: when it
// was last heard from, or the start when never.
TEST_F(StationFixture, OnlineSinceIsWhenTheCameraCameOnline)
{
    EXPECT_EQ(state.snapshot().since, clock) << "never heard from: offline since the start";
    advance(1000);
    state.videoConnected(true);
    advance(200);
    const WallMs firstFrame = clock;
    for (int i = 0; i < 100; ++i) {
        state.videoFrame();
        advance(40);
    }
    state.recordConnected("10.0.0.5:40001"); // a second connection changes nothing
    state.heartbeatReceived();
    StationSnapshot s = state.snapshot();
    ASSERT_TRUE(s.cameraOnline);
    EXPECT_EQ(s.since, firstFrame);

    // Silent too long: offline since it was last heard from, online again from the next sign.
    const WallMs heard = clock;
    advance(StationState::CAMERA_SILENCE_MS);
    s = state.snapshot();
    EXPECT_FALSE(s.cameraOnline);
    EXPECT_EQ(s.since, heard);
    advance(300);
    state.videoFrame();
    s = state.snapshot();
    ASSERT_TRUE(s.cameraOnline);
    EXPECT_EQ(s.since, clock);

    // Both connections closed while it kept talking, then one open again: online from then.
    advance(40);
    state.videoConnected(false);
    state.recordDisconnected();
    EXPECT_FALSE(state.snapshot().cameraOnline);
    advance(500);
    const WallMs reopened = clock;
    state.recordConnected("10.0.0.5:40002");
    advance(10);
    state.heartbeatReceived();
    s = state.snapshot();
    ASSERT_TRUE(s.cameraOnline);
    EXPECT_EQ(s.since, reopened);
}

// The local clock stepped an hour forward or back (daylight saving, NTP) while frames arrive
// and while the camera is silent: live stays live, "no signal" and offline come on time, and
// what is shown carries the stepped wall time.
TEST(StationState, StepsOfTheWallClockLeaveNoSignalAndOfflineRight)
{
    for (const WallMs step : {WallMs{3'600'000}, WallMs{-3'600'000}}) {
        SCOPED_TRACE(step);
        Instant clock{500'000, at("2026-03-29 01:59:58.000")};
        StationState state{[&clock] { return clock; }};
        const auto advance = [&clock](int64_t ms) {
            clock.steadyMs += ms;
            clock.wall += ms;
        };
        state.recordConnected("10.0.0.5:40001");
        state.videoConnected(true);
        for (int i = 0; i < 50; ++i) {
            advance(40);
            if (i == 25)
                clock.wall += step;
            state.videoFrame();
        }
        StationSnapshot s = state.snapshot();
        EXPECT_TRUE(s.video.live);
        EXPECT_TRUE(s.cameraOnline);
        EXPECT_EQ(s.video.framesLastSecond, 25);
        EXPECT_EQ(s.video.lastFrame, clock.wall);

        // Silent from here; the wall steps back the other way meanwhile.
        const WallMs lastFrame = clock.wall;
        advance(1000);
        clock.wall -= step;
        advance(999);
        s = state.snapshot();
        EXPECT_TRUE(s.video.live);
        advance(1);
        s = state.snapshot();
        EXPECT_FALSE(s.video.live);
        EXPECT_TRUE(s.cameraOnline);
        EXPECT_EQ(s.video.lastFrame, lastFrame); // "无视频信号 自" the frame's own time
        advance(StationState::CAMERA_SILENCE_MS - StationState::NO_SIGNAL_MS - 1);
        EXPECT_TRUE(state.snapshot().cameraOnline);
        advance(1);
        EXPECT_FALSE(state.snapshot().cameraOnline);
    }
}

TEST_F(StationFixture, DailyCountsStartAgainAtMidnight)
{
    state.recordConnected("127.0.0.1:50000");
    for (int i = 0; i < 3; ++i) {
        state.recordReceived();
        state.imageStored();
        advance(1000);
    }
    StationSnapshot s = state.snapshot();
    EXPECT_EQ(s.records.recordsToday, 3);
    EXPECT_EQ(s.records.imagesToday, 3);
    EXPECT_EQ(clockText(s.records.lastRecord), "23:59:52");

    advance(7000); // 00:00:00 of the next day, before any new record
    s = state.snapshot();
    EXPECT_EQ(s.records.recordsToday, 0);
    EXPECT_EQ(s.records.imagesToday, 0);
    EXPECT_EQ(clockText(s.records.lastRecord), "23:59:52"); // the last one stays known

    state.recordReceived();
    state.imageStored();
    state.imageStored();
    s = state.snapshot();
    EXPECT_EQ(s.records.recordsToday, 1);
    EXPECT_EQ(s.records.imagesToday, 2);
}

TEST_F(StationFixture, RecordLinkAndStorageFailures)
{
    state.recordConnected("10.0.0.5:40001");
    advance(100);
    state.heartbeatReceived();
    StationSnapshot s = state.snapshot();
    EXPECT_TRUE(s.records.connected);
    EXPECT_EQ(s.records.peer, "10.0.0.5:40001");
    EXPECT_EQ(s.records.lastHeartbeat, clock);
    EXPECT_TRUE(s.cameraOnline);

    advance(100);
    state.recordDisconnected();
    s = state.snapshot();
    EXPECT_FALSE(s.records.connected);
    EXPECT_EQ(s.records.changedAt, clock);
    EXPECT_EQ(s.records.peer, "10.0.0.5:40001"); // kept for the details

    state.storageFailed("write failed: No space left on device");
    s = state.snapshot();
    EXPECT_EQ(s.records.storageError, "write failed: No space left on device");
    EXPECT_EQ(s.records.storageErrorAt, clock);
    state.recordReceived(); // a record alone does not clear it; a stored image does
    EXPECT_FALSE(state.snapshot().records.storageError.empty());
    state.imageStored();
    EXPECT_TRUE(state.snapshot().records.storageError.empty());

    state.setRecordFolder("/srv/station/record");
    state.setDiskSpace(5, 100);
    s = state.snapshot();
    EXPECT_EQ(s.storage.recordFolder, "/srv/station/record");
    EXPECT_TRUE(s.storage.spaceKnown);
    EXPECT_EQ(s.storage.freeBytes, 5u);
    EXPECT_EQ(s.storage.totalBytes, 100u);
}

TEST_F(StationFixture, CommandOutcomes)
{
    state.commandDone("set_configure_exposure", false, "connect failed");
    StationSnapshot s = state.snapshot();
    EXPECT_TRUE(s.control.known);
    EXPECT_FALSE(s.control.ok);
    EXPECT_EQ(s.control.reason, "connect failed");
    EXPECT_EQ(s.control.at, clock);
    EXPECT_FALSE(s.cameraOnline); // a failed command is no sign of life

    advance(3000);
    state.commandDone("trigger", true, "ignored");
    s = state.snapshot();
    EXPECT_TRUE(s.control.ok);
    EXPECT_EQ(s.control.command, "trigger");
    EXPECT_TRUE(s.control.reason.empty());
    EXPECT_EQ(s.lastSignOfLife, clock);
    EXPECT_FALSE(s.cameraOnline); // answered, but neither stream is open yet
    state.recordConnected("10.0.0.5:40001");
    EXPECT_TRUE(state.snapshot().cameraOnline);
}

} // namespace
