// The command line, parsed before the window framework starts.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace {

CommandLine parse(std::initializer_list<const char*> arguments)
{
    QStringList list{QStringLiteral("/usr/bin/torvex-client")};
    for (const char* argument : arguments)
        list << QString::fromUtf8(argument);
    return parseCommandLine(list);
}

TEST(CommandLine, RunsWithTheOptionsAndTheAddressGiven)
{
    const CommandLine none = parse({});
    EXPECT_TRUE(none.run);
    EXPECT_FALSE(none.cameraIp.has_value());
    EXPECT_FALSE(none.options.unattended);
    EXPECT_FALSE(none.options.once);
    EXPECT_EQ(none.options.quitAfterSeconds, 0);
    EXPECT_TRUE(none.options.screenshotPath.empty());
    EXPECT_TRUE(none.dataDir.empty());

    const CommandLine all = parse({"--yes", "--quit-after", "5", "--screenshot", "shot.png",
                                   "--data-dir", "/srv/station", "192.168.1.20"});
    EXPECT_TRUE(all.run);
    ASSERT_TRUE(all.cameraIp.has_value());
    EXPECT_EQ(*all.cameraIp, "192.168.1.20");
    EXPECT_TRUE(all.options.unattended);
    EXPECT_EQ(all.options.quitAfterSeconds, 5);
    EXPECT_EQ(all.options.screenshotPath, "shot.png");
    EXPECT_EQ(all.dataDir, "/srv/station");

    const CommandLine shortForms = parse({"10.0.0.7", "-y", "--quit-after=2"});
    EXPECT_TRUE(shortForms.run);
    EXPECT_EQ(*shortForms.cameraIp, "10.0.0.7");
    EXPECT_TRUE(shortForms.options.unattended);
    EXPECT_EQ(shortForms.options.quitAfterSeconds, 2);
    EXPECT_FALSE(shortForms.options.once);
    EXPECT_TRUE(parse({"--yes", "--once", "10.0.0.7"}).options.once);

    // 31 characters fit the camera address.
    EXPECT_TRUE(parse({"1234567890123456789012345678901"}).run);
}

TEST(CommandLine, UserDataLivesInTheXdgDataFolder)
{
    // getenv's pointer may not survive the setenv below, so the value is copied into keep first;
    // saved is then used only as a flag for whether the variable existed, and it is restored at
    // the end.
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string keep = saved ? saved : "";
    setenv("XDG_DATA_HOME", "/home/op/data", 1);
    // With XDG_DATA_HOME set, --user-data gives that folder plus "/torvex". For example,
    // "/home/op/data" becomes "/home/op/data/torvex".
    EXPECT_EQ(parse({"--user-data"}).dataDir, "/home/op/data/torvex");
    unsetenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // The fallback under HOME is checked only when HOME is an absolute path, so a runner with no
    // usable HOME skips this check rather than failing.
    if (home && home[0] == '/') {
        EXPECT_EQ(parse({"--user-data"}).dataDir, std::string(home) + "/.local/share/torvex");
    }
    // Puts the environment back as it was found, so later tests in the same process see the
    // original XDG_DATA_HOME or none at all.
    if (saved)
        setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST(CommandLine, DesktopEntryStartsWithTheUserDataFolder)
{
    // Reads the desktop entry from the file named by TORVEX_DESKTOP_ENTRY and checks what the
    // launcher would pass to the client.
    std::ifstream entry(TORVEX_DESKTOP_ENTRY);
    ASSERT_TRUE(entry.good());
    std::string line;
    QStringList exec;
    while (std::getline(entry, line)) {
        // rfind with position 0 only matches at the start, so it works as a starts-with test. If
        // the entry has several Exec= lines, the last one wins. Splitting on single spaces with
        // empty parts skipped means the words must not need quoting.
        if (line.rfind("Exec=", 0) == 0)
            exec =
                QString::fromStdString(line.substr(5)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    ASSERT_FALSE(exec.isEmpty());
    // The first word is the program itself. It takes the argv[0] slot, which parse() otherwise
    // fills with a full path.
    EXPECT_EQ(exec.front(), QStringLiteral("torvex-client"));
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string keep = saved ? saved : "";
    setenv("XDG_DATA_HOME", "/home/op/data", 1);
    // The entry's words are passed unchanged. They must parse without error and, under the
    // XDG_DATA_HOME set above, pick the user data folder.
    const CommandLine started = parseCommandLine(exec);
    EXPECT_TRUE(started.run) << started.error;
    EXPECT_EQ(started.dataDir, "/home/op/data/torvex");
    if (saved)
        setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST(CommandLine, HistoryAndExportOptions)
{
    // A station name and a database URI do not start an export, so exportFile stays empty while
    // the camera address still counts.
    const CommandLine station = parse({"--station", "bridge-north", "--database",
                                       "postgresql://ops@db.site:5432/history", "192.168.1.20"});
    EXPECT_TRUE(station.run);
    EXPECT_EQ(station.options.station, "bridge-north");
    EXPECT_EQ(station.options.database, "postgresql://ops@db.site:5432/history");
    EXPECT_FALSE(station.exportFile.has_value());

    // "-" is accepted as an export file name. A date alone as --from starts at midnight, and
    // "08:30" gains seconds and milliseconds. Targets keep the order given (2 before 0); they are
    // not sorted.
    const CommandLine range = parse(
        {"--export", "-", "--from", "2026-12-01", "--to", "2026-12-01 08:30", "--targets", "2,0"});
    EXPECT_TRUE(range.run);
    ASSERT_TRUE(range.exportFile.has_value());
    EXPECT_EQ(*range.exportFile, "-");
    EXPECT_EQ(range.exportQuery.from, "2026-12-01T00:00:00.000");
    EXPECT_EQ(range.exportQuery.to, "2026-12-01T08:30:00.000");
    EXPECT_EQ(range.exportQuery.targets, (std::vector<int>{2, 0}));

    // A date alone as --to is the whole of that day; --camera picks one camera.
    const CommandLine day = parse({"--export", "a.csv", "--from", "2026-12-01", "--to",
                                   "2026-12-01", "--camera", "192.168.1.20"});
    ASSERT_TRUE(day.run) << day.error;
    EXPECT_EQ(day.exportQuery.from, "2026-12-01T00:00:00.000");
    EXPECT_EQ(day.exportQuery.to, "2026-12-01T23:59:59.999");
    EXPECT_EQ(day.exportQuery.camera, "192.168.1.20");
    // An export with no range and no camera leaves all three fields empty.
    const CommandLine everything = parse({"--export", "a.csv"});
    EXPECT_TRUE(everything.exportQuery.from.empty() && everything.exportQuery.to.empty() &&
                everything.exportQuery.camera.empty());
}

TEST(CommandLine, AlarmOptions)
{
    // The command is split on whitespace only, so the double space gives no empty word. The quotes
    // and "$(x)" stay literal, as no shell-style parsing takes place.
    const CommandLine given =
        parse({"--alarm-command", "/usr/local/bin/page  ops '$(x)'", "--alarm-silence", "90",
               "--alarm-lost", "4", "--alarm-no-measurement", "600"});
    ASSERT_TRUE(given.run) << given.error;
    EXPECT_EQ(given.options.alarmCommand,
              (std::vector<std::string>{"/usr/local/bin/page", "ops", "'$(x)'"}));
    EXPECT_EQ(given.options.alarmSilenceSeconds, 90);
    EXPECT_EQ(given.options.alarmLostCount, 4);
    EXPECT_EQ(given.options.alarmNoMeasurementSeconds, 600);
    // 0 is the unset default ("not watched") but is refused when given explicitly.
    EXPECT_FALSE(parse({"--alarm-no-measurement", "0"}).run);
    const CommandLine defaults = parse({});
    EXPECT_TRUE(defaults.options.alarmCommand.empty());
    EXPECT_EQ(defaults.options.alarmSilenceSeconds, 60);
    EXPECT_EQ(defaults.options.alarmLostCount, 10);
    EXPECT_EQ(defaults.options.alarmNoMeasurementSeconds, 0) << "not watched";
}

TEST(CommandLine, HelpAndVersionPrintAndEndWithStatus0)
{
    const CommandLine help = parse({"--help"});
    EXPECT_FALSE(help.run);
    EXPECT_EQ(help.exitStatus, 0);
    // The help text must name the usage line, every option with its placeholder, the data and log
    // folder rules and the alarm environment variable. Each one is checked by substring, so the
    // wording around them is free.
    EXPECT_NE(help.output.find("torvex-client [options] [CAMERA...]"), std::string::npos)
        << help.output;
    for (const char* option : {"--yes",
                               "--quit-after <SECONDS>",
                               "--screenshot <FILE>",
                               "--data-dir <DIR>",
                               "--version",
                               "NAME=ADDRESS",
                               "cameras.ini",
                               "--user-data",
                               "~/.local/share/torvex",
                               "DIR/record",
                               "$XDG_STATE_HOME/torvex/log",
                               "~/.local/state/torvex/log",
                               "beside the executable",
                               "--station <NAME>",
                               "--database <URI>",
                               "--export <FILE>",
                               "--from <ISO>",
                               "--to <ISO>",
                               "--targets <LIST>",
                               "--camera <ADDRESS>",
                               "--alarm-command <PROGRAM>",
                               "TORVEX_ALARM_KIND",
                               "--alarm-silence <SECONDS>",
                               "--alarm-lost <COUNT>"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    EXPECT_TRUE(help.error.empty());

    const CommandLine version = parse({"--version"});
    EXPECT_FALSE(version.run);
    EXPECT_EQ(version.exitStatus, 0);
    // The version output is matched exactly, including the trailing newline.
    EXPECT_EQ(version.output, "torvex-client 1.02\n");
}

TEST(CommandLine, BadUseEndsWithStatus2AndSaysWhatIsWrong)
{
    // Each case pairs an argument list with a piece of text that the error message must contain,
    // usually the option or value at fault.
    struct Case {
        std::initializer_list<const char*> arguments;
        const char* said;
    };
    // Some cases mark limits that the valid tests stop short of. A 32-character address fails
    // where 31 passes. --from and --camera are refused without --export. 2026-02-30 is not a date,
    // a range ending before it starts is refused, and 48 is not accepted as a target.
    const Case cases[] = {
        {{"--bogus"}, "bogus"},
        {{"-x", "127.0.0.1"}, "x"},
        {{"--quit-after"}, "quit-after"},
        {{"--quit-after", "soon"}, "soon"},
        {{"--quit-after", "0"}, "quit-after"},
        {{"--quit-after", "-3"}, "quit-after"},
        {{"--quit-after", "2.5"}, "2.5"},
        {{"--screenshot"}, "screenshot"},
        {{"--screenshot="}, "screenshot"},
        {{"--data-dir="}, "data-dir"},
        {{"--user-data", "--data-dir", "/srv"}, "--user-data and --data-dir"},
        {{"127.0.0.1", "north=127.0.0.1"}, "given twice"},
        {{"north=", "127.0.0.2"}, "no address"},
        {{"12345678901234567890123456789012"}, "31"},
        {{"--station", " "}, "station"},
        {{"--database", "db.example.org"}, "postgresql://"},
        {{"--from", "2026-12-01"}, "--export"},
        {{"--export", "a.csv", "--from", "1.12.2026"}, "1.12.2026"},
        {{"--export", "a.csv", "--to", "2026-02-30"}, "2026-02-30"},
        {{"--export", "a.csv", "--from", "2026-12-02", "--to", "2026-12-01T23:59"}, "bad range"},
        {{"--export", "a.csv", "--targets", "0,48"}, "0,48"},
        {{"--camera", "192.168.1.20"}, "--export"},
        {{"--export", "a.csv", "--camera", " "}, "camera"},
        {{"--export="}, "export"},
        {{"--alarm-command", "  "}, "alarm-command"},
        {{"--alarm-silence", "0"}, "alarm-silence"},
        {{"--alarm-lost", "ten"}, "alarm-lost"},
        {{"--once", "127.0.0.1"}, "--once works only with --yes"},
    };
    // Every bad use must not run and must end with status 2. The error names the problem and
    // points to --help, while output stays empty, so nothing is printed as if it were help.
    for (const Case& c : cases) {
        const CommandLine result = parse(c.arguments);
        // The first argument labels failures, since Case holds no name of its own.
        const std::string first = *c.arguments.begin();
        EXPECT_FALSE(result.run) << first;
        EXPECT_EQ(result.exitStatus, 2) << first;
        EXPECT_NE(result.error.find(c.said), std::string::npos) << result.error;
        EXPECT_NE(result.error.find("--help"), std::string::npos) << result.error;
        EXPECT_TRUE(result.output.empty()) << first;
    }
}

TEST(CommandLine, KeepDaysBoundsTheJournal)
{
    // 400 is accepted and stored unchanged. The default of 0 keeps the whole journal.
    const CommandLine given = parse({"--keep-days", "400"});
    ASSERT_TRUE(given.run) << given.error;
    EXPECT_EQ(given.options.keepDays, 400);
    EXPECT_EQ(parse({}).options.keepDays, 0) << "everything is kept by default";
    // Zero, negative and non-numeric values are refused, and so is 36501, which lies above the
    // accepted range.
    for (const char* bad : {"0", "-1", "week", "36501"}) {
        const CommandLine result = parse({"--keep-days", bad});
        EXPECT_FALSE(result.run) << bad;
        EXPECT_EQ(result.exitStatus, 2) << bad;
        EXPECT_NE(result.error.find("keep-days"), std::string::npos) << result.error;
    }
}

} // namespace
