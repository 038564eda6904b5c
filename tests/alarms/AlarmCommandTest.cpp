#include "alarms/AlarmCommand.h"
#include "support/ScratchDir.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

using Scratch = testsupport::ScratchDir;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits (up to 20 s, never as the measure of a pass) until the runner finished runs.
bool finished(const AlarmCommand& command, uint64_t runs)
{
    for (int i = 0; i < 2000 && command.finishedRuns() < runs; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return command.finishedRuns() >= runs;
}

// NUL-separated "NAME=value" entries as written by env -0.
std::map<std::string, std::string> parseEnv(const std::string& text)
{
    std::map<std::string, std::string> env;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\0', at);
        const std::string entry = text.substr(at, end - at);
        const size_t eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return env;
}

AlarmChange limitChange(AlarmChange::State state, int64_t id = 7)
{
    AlarmChange change;
    change.state = state;
    change.alarm.id = id;
    change.alarm.kind = AlarmKind::Limit;
    change.alarm.target = 2;
    change.alarm.axis = AlarmAxis::Total;
    change.alarm.valueMm = 31.25;
    change.alarm.limitMm = 30;
    change.alarm.raisedAt = "2026-12-15T12:00:00.000";
    return change;
}

// Whatever the camera sends as "time" or the operator's station name contains reaches the
// program as the value of its variable, byte for byte, and nothing of it is ever run.
TEST(AlarmCommand, HostileTextsArriveOnlyAsEnvironmentValues)
{
    Scratch dir;
    const std::string out = dir.file("env");
    const std::string pwned = dir.file("pwned");
    const std::string hostile[] = {
        "2026-12-15 12:00:00\"; touch " + pwned + "; echo \"",
        "$(touch " + pwned + ")",
        "`touch " + pwned + "`\nsecond line ' \" \\ $HOME",
        "--option=value -x",
    };
    for (const std::string& text : hostile) {
        fs::remove(out);
        // The program is a shell here only as the operator's own script would be: it reads
        // the values through quoted expansions, which never execute them.
        AlarmCommand command({{"/bin/sh", "-c", "env -0 > \"$0\"", out}, text, "st'ation\n$(x)"});
        command.start();
        AlarmChange change = limitChange(AlarmChange::State::Raised);
        change.recordTime = text;
        command.submit(change);
        ASSERT_TRUE(finished(command, 1));
        command.stop();
        const auto env = parseEnv(readAll(out));
        // Not a time: the alarm's own is passed instead.
        EXPECT_EQ(env.at("TORVEX_ALARM_TIME"), "2026-12-15T12:00:00.000");
        EXPECT_EQ(env.at("TORVEX_ALARM_CAMERA"), text);
        EXPECT_EQ(env.at("TORVEX_ALARM_STATION"), "st'ation\n$(x)");
        EXPECT_EQ(env.at("TORVEX_ALARM_KIND"), "limit");
        EXPECT_EQ(env.at("TORVEX_ALARM_TARGET"), "2");
        EXPECT_EQ(env.at("TORVEX_ALARM_VALUE_MM"), "31.250");
        EXPECT_EQ(env.at("TORVEX_ALARM_LIMIT_MM"), "30.000");
        EXPECT_EQ(env.at("TORVEX_ALARM_STATE"), "raised");
        EXPECT_FALSE(fs::exists(pwned)) << text;
    }
}

TEST(AlarmCommand, EnvironmentReplacesInheritedAlarmVariables)
{
    setenv("TORVEX_ALARM_KIND", "inherited", 1);
    AlarmChange change = limitChange(AlarmChange::State::Cleared);
    change.alarm.clearedAt = "2026-12-15T12:05:00.000";
    const auto env = AlarmCommand::environment(change, "10.0.0.2", "north");
    unsetenv("TORVEX_ALARM_KIND");
    int kinds = 0;
    for (const std::string& entry : env)
        kinds += entry.rfind("TORVEX_ALARM_KIND=", 0) == 0;
    EXPECT_EQ(kinds, 1);
    EXPECT_NE(std::find(env.begin(), env.end(), "TORVEX_ALARM_KIND=limit"), env.end());
    // Without a record the change's own time is passed on.
    EXPECT_NE(std::find(env.begin(), env.end(), "TORVEX_ALARM_TIME=2026-12-15T12:05:00.000"),
              env.end());
}

TEST(AlarmCommand, SplitsAtBlanksOnly)
{
    using Words = std::vector<std::string>;
    EXPECT_EQ(AlarmCommand::splitCommand("  /usr/bin/notify  --to ops\t'a b' $(x)"),
              (Words{"/usr/bin/notify", "--to", "ops", "'a", "b'", "$(x)"}));
    EXPECT_EQ(AlarmCommand::splitCommand(" "), Words{});
}

// One run at a time, in the order of the changes: a clear never overtakes its raise, and
// another alarm's run waits its turn too.
TEST(AlarmCommand, OneRunAtATimeInOrder)
{
    Scratch dir;
    const std::string log = dir.file("log");
    AlarmCommand command(
        {{"/bin/sh", "-c",
          "echo \"start $TORVEX_ALARM_STATE $TORVEX_ALARM_TARGET\" >> \"$0\"; "
          "sleep 0.2; echo \"end $TORVEX_ALARM_STATE $TORVEX_ALARM_TARGET\" >> \"$0\"",
          log},
         "cam",
         "st"});
    command.start();
    AlarmChange other = limitChange(AlarmChange::State::Raised, 2);
    other.alarm.target = 5;
    command.submit(limitChange(AlarmChange::State::Raised, 1));
    command.submit(other);
    command.submit(limitChange(AlarmChange::State::Cleared, 1));
    command.submit(limitChange(AlarmChange::State::Acknowledged, 1));
    ASSERT_TRUE(finished(command, 3));
    command.stop();
    EXPECT_EQ(readAll(log), "start raised 2\nend raised 2\nstart raised 5\nend raised 5\n"
                            "start cleared 2\nend cleared 2\n");
}

// Changes still queued when the client ends are run within the grace, in order.
TEST(AlarmCommand, QueuedChangesRunAtTheEnd)
{
    Scratch dir;
    const std::string log = dir.file("log");
    AlarmCommand command(
        {{"/bin/sh", "-c", "sleep 0.1; echo \"$TORVEX_ALARM_STATE\" >> \"$0\"", log}, "c", "s"});
    command.start();
    command.submit(limitChange(AlarmChange::State::Raised, 1));
    command.submit(limitChange(AlarmChange::State::Cleared, 1));
    command.submit(limitChange(AlarmChange::State::Raised, 2));
    command.stop();
    EXPECT_EQ(readAll(log), "raised\ncleared\nraised\n");
    EXPECT_EQ(command.finishedRuns(), 3u);
}

// What the status bar shows: the last run's failure, until a run succeeds.
TEST(AlarmCommand, FailedRunsAreKeptUntilOneSucceeds)
{
    AlarmCommand exits({{"/bin/sh", "-c", "echo broken >&2; exit $TORVEX_ALARM_TARGET"}, "c", "s"});
    exits.start();
    AlarmChange failing = limitChange(AlarmChange::State::Raised, 1);
    failing.alarm.target = 3;
    exits.submit(failing);
    ASSERT_TRUE(finished(exits, 1));
    EXPECT_EQ(exits.failure(), "exit status 3: broken");
    AlarmChange passing = limitChange(AlarmChange::State::Raised, 2);
    passing.alarm.target = 0;
    exits.submit(passing);
    ASSERT_TRUE(finished(exits, 2));
    EXPECT_EQ(exits.failure(), "");
    exits.stop();

    Scratch dir;
    AlarmCommand missing({{dir.file("no-such-program")}, "c", "s"});
    missing.start();
    missing.submit(limitChange(AlarmChange::State::Raised));
    ASSERT_TRUE(finished(missing, 1));
    EXPECT_EQ(missing.failure().rfind("cannot start: ", 0), 0u) << missing.failure();
    missing.stop();
}

// One format for every kind: ISO 8601 times with "T" and milliseconds, the value and limit in
// the kind's unit, the millimetre variables only where they are millimetres.
TEST(AlarmCommand, EnvironmentOfEachKind)
{
    struct Case {
        AlarmKind kind;
        double value, limit;
        const char* recordTime;
        const char *time, *valueText, *limitText, *unit, *valueMm, *limitMm;
    };
    const Case cases[] = {
        {AlarmKind::Limit, 31.25, 30, "2026-12-15 20:46:40.632", "2026-12-15T20:46:40.632",
         "31.250", "30.000", "mm", "31.250", "30.000"},
        {AlarmKind::Lost, 12, 10, "2026-12-15 20:46:40", "2026-12-15T20:46:40.000", "12", "10",
         "records", "", ""},
        {AlarmKind::Silent, 60.1, 60, "", "2026-12-15T12:00:00.000", "60.100", "60.000", "s", "",
         ""},
        {AlarmKind::NoMeasurement, 90, 90, "", "2026-12-15T12:00:00.000", "90.000", "90.000", "s",
         "", ""},
        {AlarmKind::Storage, 0, 0, "bad time", "2026-12-15T12:00:00.000", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        AlarmChange change = limitChange(AlarmChange::State::Raised);
        change.alarm.kind = c.kind;
        change.alarm.valueMm = c.value;
        change.alarm.limitMm = c.limit;
        change.recordTime = c.recordTime;
        std::map<std::string, std::string> env;
        for (const std::string& entry : AlarmCommand::environment(change, "cam", "st"))
            env[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
        const char* kind = alarmKindName(c.kind);
        EXPECT_EQ(env.at("TORVEX_ALARM_KIND"), kind);
        EXPECT_EQ(env.at("TORVEX_ALARM_TIME"), c.time) << kind;
        EXPECT_EQ(env.at("TORVEX_ALARM_VALUE"), c.valueText) << kind;
        EXPECT_EQ(env.at("TORVEX_ALARM_LIMIT"), c.limitText) << kind;
        EXPECT_EQ(env.at("TORVEX_ALARM_UNIT"), c.unit) << kind;
        EXPECT_EQ(env.at("TORVEX_ALARM_VALUE_MM"), c.valueMm) << kind;
        EXPECT_EQ(env.at("TORVEX_ALARM_LIMIT_MM"), c.limitMm) << kind;
    }
}

// A socket or file the client opened without close-on-exec never reaches the program, so a
// hanging program cannot hold the record port.
TEST(AlarmCommand, ClientDescriptorsStayWithTheClient)
{
    Scratch dir;
    const std::string out = dir.file("fds");
    const int inherited = fcntl(0, F_DUPFD, 57); // no FD_CLOEXEC
    ASSERT_GE(inherited, 57);
    AlarmCommand command(
        {{"/bin/sh", "-c",
          "if [ -e /proc/self/fd/$1 ]; then echo open; else echo closed; fi > \"$0\"", out,
          std::to_string(inherited)},
         "c",
         "s"});
    command.start();
    command.submit(limitChange(AlarmChange::State::Raised));
    ASSERT_TRUE(finished(command, 1));
    command.stop();
    close(inherited);
    EXPECT_EQ(readAll(out), "closed\n");
}

TEST(AlarmCommand, HangingProgramIsKilledAtTheTimeOut)
{
    Scratch dir;
    const std::string marker = dir.file("after");
    AlarmCommandOptions options{{"/bin/sh", "-c", "sleep 30; touch \"$0\"", marker}, "c", "s"};
    options.timeoutMs = 200;
    AlarmCommand command(options);
    command.start();
    command.submit(limitChange(AlarmChange::State::Raised));
    ASSERT_TRUE(finished(command, 1));
    command.stop();
    EXPECT_FALSE(fs::exists(marker));
}

} // namespace
