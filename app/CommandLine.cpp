/*
 * Turns the program's arguments into a CommandLine value. That value says whether to run, the exit
 * status, any help, version or error text, the cameras, the options, the data folder and an
 * optional CSV export query. Any invalid argument returns through usageError at the first problem
 * found. Help and version return early with run cleared. The checks run in order: the positional
 * cameras first, then the general options, then the numeric limits, and last the options that need
 * --export.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>

#include <tuple>

#include "TorvexVersion.h"
#include "alarms/AlarmCommand.h"
#include "history/ConnInfo.h"
#include "history/HistoryRows.h"
#include "platform/Paths.h"
#include "runtime/HLog.h"

namespace {

// Long enough for any monitoring run; the close timer counts milliseconds in 32 bits.
constexpr int MAX_QUIT_AFTER_S = 2000000;

// Every refusal clears run and sets status 2. The message names the program and points to --help.
CommandLine usageError(const QString& message)
{
    CommandLine result;
    result.run = false;
    result.exitStatus = 2;
    result.error = QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
                       .arg(QStringLiteral(TORVEX_EXECUTABLE_NAME), message)
                       .toStdString();
    return result;
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Operator's client for a TORVEX displacement camera: live video with the targets, the "
        "displacement chart, the camera's settings and the storage of its measurement records."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption yes(
        {QStringLiteral("y"), QStringLiteral("yes")},
        QStringLiteral("Connect to the CAMERA without asking (unattended station). A camera that "
                       "cannot be reached or answers badly is tried again every 5 s, growing to "
                       "60 s, until it answers; the status bar shows the wait. No message box "
                       "ever waits for a click."));
    const QCommandLineOption once(
        QStringLiteral("once"),
        QStringLiteral("With --yes: a camera that cannot be reached at start ends the program "
                       "with status 1 instead of being tried again (for scripts)."));
    const QCommandLineOption quitAfter(
        QStringLiteral("quit-after"),
        QStringLiteral("Close the main window SECONDS after it opened, as its close box does."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("Save a PNG picture of the main window to FILE just before it closes."),
        QStringLiteral("FILE"));
    const QCommandLineOption dataDir(
        QStringLiteral("data-dir"),
        QStringLiteral("Keep the \"record\" folder and the measurement data in DIR (created when "
                       "missing). Default: the working directory."),
        QStringLiteral("DIR"));
    const QCommandLineOption userData(
        QStringLiteral("user-data"),
        QStringLiteral("Keep them in the user's data folder instead: $XDG_DATA_HOME/torvex "
                       "(default ~/.local/share/torvex). The desktop entry starts the client "
                       "this way."));
    const QCommandLineOption station(
        QStringLiteral("station"),
        QStringLiteral("Name this station NAME in the measurement history (default: the host "
                       "name)."),
        QStringLiteral("NAME"));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("Copy the measurement history to a PostgreSQL server, e.g. "
                       "postgresql://user@host:5432/dbname (password from ~/.pgpass or "
                       "PGPASSWORD). The local file stays the station's journal."),
        QStringLiteral("URI"));
    const QCommandLineOption keepDays(
        QStringLiteral("keep-days"),
        QStringLiteral("Delete measurement and image rows older than DAYS from the local "
                       "journal once the --database server has them (at once without "
                       "--database); default: keep everything."),
        QStringLiteral("DAYS"));
    const QCommandLineOption exportFile(
        QStringLiteral("export"),
        QStringLiteral("Write the stored measurements as CSV to FILE ('-': standard output) and "
                       "exit; needs no display and no camera."),
        QStringLiteral("FILE"));
    const QCommandLineOption from(
        QStringLiteral("from"),
        QStringLiteral("With --export: the first time to include (ISO 8601, e.g. "
                       "2026-12-01T08:00)."),
        QStringLiteral("ISO"));
    const QCommandLineOption to(
        QStringLiteral("to"),
        QStringLiteral("With --export: the last time to include (ISO 8601; a date alone means "
                       "the end of that day)."),
        QStringLiteral("ISO"));
    const QCommandLineOption targets(
        QStringLiteral("targets"),
        QStringLiteral("With --export: only these target indexes, e.g. 0,2 (default: all)."),
        QStringLiteral("LIST"));
    const QCommandLineOption camera(
        QStringLiteral("camera"),
        QStringLiteral("With --export: only the measurements of the camera at ADDRESS (default: "
                       "all cameras)."),
        QStringLiteral("ADDRESS"));
    const QCommandLineOption alarmCommand(
        QStringLiteral("alarm-command"),
        QStringLiteral("Run PROGRAM (split at blanks into the program and its fixed arguments, "
                       "no shell) whenever an alarm is raised or cleared; the details are in "
                       "its environment: TORVEX_ALARM_KIND, _TARGET, _AXIS, _VALUE, _LIMIT, "
                       "_UNIT, _VALUE_MM, _LIMIT_MM, _STATE, _TIME, _CAMERA, _STATION. One run "
                       "at a time, in order; killed after 10 s."),
        QStringLiteral("PROGRAM"));
    const QCommandLineOption alarmSilence(
        QStringLiteral("alarm-silence"),
        QStringLiteral("Raise the no-sign-of-life alarm after SECONDS without a record or a "
                       "heartbeat (default 60)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption alarmNoMeasurement(
        QStringLiteral("alarm-no-measurement"),
        QStringLiteral("Raise the no-measurement alarm after SECONDS without a measurement "
                       "record (default: not watched)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption alarmLost(
        QStringLiteral("alarm-lost"),
        QStringLiteral("Raise the lost-target alarm after COUNT records in a row without the "
                       "target (default 10)."),
        QStringLiteral("COUNT"));
    // keepDays is registered after the others, so it is listed last in the help text.
    parser.addOptions({help, version, yes, once, quitAfter, screenshot, dataDir, userData, station,
                       database, exportFile, from, to, targets, camera, alarmCommand, alarmSilence,
                       alarmLost, alarmNoMeasurement});
    parser.addOption(keepDays);
    parser.addPositionalArgument(
        QStringLiteral("CAMERA"),
        QStringLiteral("A camera of the station: its IPv4 address, or NAME=ADDRESS. With one, "
                       "the connection dialog opens pre-filled with it; several are watched "
                       "together (their images go to record/<NAME or ADDRESS>/). Without any, "
                       "the list kept in DIR/cameras.ini is used."),
        QStringLiteral("[CAMERA...]"));

    // parse fails on an unknown option or on an option that lacks its value, and its error text
    // goes out as the usage error.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());

    CommandLine result;
    if (parser.isSet(help)) {
        result.run = false;
        QString text = parser.helpText();
        // Without an application object the parser cannot name the program itself.
        text.replace(QStringLiteral("<executable_name>"), QStringLiteral(TORVEX_EXECUTABLE_NAME));
        text += QStringLiteral(
                    "\nFiles:\n"
                    "  DIR/record/      the JPEG images of the camera's measurement records\n"
                    "                   (several cameras: DIR/record/<NAME or ADDRESS>/)\n"
                    "  DIR/cameras.ini  the station's cameras when none is given\n"
                    "  log/             the hourly log files, beside the executable when that\n"
                    "                   folder can be written, otherwise\n"
                    "                   $XDG_STATE_HOME/torvex/log (default\n"
                    "                   ~/.local/state/torvex/log); here: %1\n"
                    "The status bar shows the record folder, its free space and today's "
                    "records.\n")
                    .arg(QString::fromStdString(defaultLogFolder()));
        result.output = text.toStdString();
        return result;
    }
    if (parser.isSet(version)) {
        result.run = false;
        result.output = TORVEX_EXECUTABLE_NAME " " TORVEX_VERSION_TEXT "\n";
        return result;
    }

    // Each positional argument is parsed in turn, and the first one with an error ends the parse.
    for (const QString& argument : parser.positionalArguments()) {
        std::string error;
        result.cameras.push_back(parseCameraArgument(argument.toStdString(), error));
        if (!error.empty())
            return usageError(QString::fromStdString(error));
    }
    // checkStationCameras looks at the list as a whole, after each entry has parsed on its own.
    if (const std::string error = checkStationCameras(result.cameras); !error.empty())
        return usageError(QString::fromStdString(error));
    // The first camera given becomes cameraIp, which is used for the single-camera connection.
    if (!result.cameras.empty())
        result.cameraIp = result.cameras.front().address;

    result.options.unattended = parser.isSet(yes);
    result.options.once = parser.isSet(once);
    // --once is refused without --yes.
    if (result.options.once && !result.options.unattended)
        return usageError(QStringLiteral("--once works only with --yes"));
    if (parser.isSet(quitAfter)) {
        bool ok = false;
        const int seconds = parser.value(quitAfter).toInt(&ok);
        // toInt clears ok for text that is not a whole number. The upper bound keeps the close
        // timer within 32 bits: 2,000,000 s × 1000 = 2,000,000,000 ms, below 2,147,483,647.
        if (!ok || seconds < 1 || seconds > MAX_QUIT_AFTER_S)
            return usageError(QStringLiteral("--quit-after needs a whole number of seconds from "
                                             "1 to %1, not '%2'")
                                  .arg(MAX_QUIT_AFTER_S)
                                  .arg(parser.value(quitAfter)));
        result.options.quitAfterSeconds = seconds;
    }
    if (parser.isSet(screenshot)) {
        const QString file = parser.value(screenshot);
        if (file.isEmpty())
            return usageError(QStringLiteral("--screenshot needs a file name"));
        result.options.screenshotPath = file.toStdString();
    }
    // --user-data is checked first, so giving it together with --data-dir is refused here before
    // --data-dir is read.
    if (parser.isSet(userData)) {
        if (parser.isSet(dataDir))
            return usageError(QStringLiteral("--user-data and --data-dir name two folders"));
        const std::string home = platform::xdgDataHome();
        if (home.empty())
            return usageError(QStringLiteral("--user-data needs HOME or XDG_DATA_HOME"));
        result.dataDir = home + "/torvex";
    }
    if (parser.isSet(dataDir)) {
        const QString folder = parser.value(dataDir);
        if (folder.isEmpty())
            return usageError(QStringLiteral("--data-dir needs a folder"));
        result.dataDir = folder.toStdString();
    }
    if (parser.isSet(station)) {
        // The name is trimmed, so a name of blanks only is refused.
        result.options.station = parser.value(station).trimmed().toStdString();
        if (result.options.station.empty())
            return usageError(QStringLiteral("--station needs a name"));
    }
    if (parser.isSet(database)) {
        result.options.database = parser.value(database).toStdString();
        if (!looksLikeConnInfo(result.options.database))
            return usageError(QStringLiteral("--database needs a PostgreSQL URI such as "
                                             "postgresql://user@host:5432/dbname"));
    }
    if (parser.isSet(alarmCommand)) {
        // A command that splits into nothing, such as blanks only, is refused.
        result.options.alarmCommand =
            AlarmCommand::splitCommand(parser.value(alarmCommand).toStdString());
        if (result.options.alarmCommand.empty())
            return usageError(QStringLiteral("--alarm-command needs a program"));
    }
    // Each entry pairs an option with the field it fills and its upper bound. The value is written
    // before the range check, but a refusal throws the whole result away. names().front() is the
    // option's long name, so --alarm-lost 0 gives "--alarm-lost needs a number from 1 to 100000".
    for (const auto& [option, value, most] :
         {std::tuple{&alarmSilence, &result.options.alarmSilenceSeconds, 86400},
          std::tuple{&alarmLost, &result.options.alarmLostCount, 100000},
          std::tuple{&keepDays, &result.options.keepDays, 36500},
          std::tuple{&alarmNoMeasurement, &result.options.alarmNoMeasurementSeconds, 86400}}) {
        if (!parser.isSet(*option))
            continue;
        bool ok = false;
        *value = parser.value(*option).toInt(&ok);
        if (!ok || *value < 1 || *value > most)
            return usageError(QStringLiteral("--%1 needs a number from 1 to %2")
                                  .arg(option->names().front())
                                  .arg(most));
    }

    // Without --export, the four export filters are refused by name instead of being ignored.
    if (!parser.isSet(exportFile)) {
        for (const QCommandLineOption* option : {&from, &to, &targets, &camera})
            if (parser.isSet(*option))
                return usageError(
                    QStringLiteral("--%1 works only with --export").arg(option->names().front()));
        return result;
    }
    // The value must not be empty; "-" passes this check.
    if (parser.value(exportFile).isEmpty())
        return usageError(QStringLiteral("--export needs a file name ('-' for the standard "
                                         "output)"));
    result.exportFile = parser.value(exportFile).toStdString();
    ExportQuery& query = result.exportQuery;
    for (const auto& [option, bound] : {std::pair{&from, &query.from}, std::pair{&to, &query.to}}) {
        if (!parser.isSet(*option))
            continue;
        const std::string text = parser.value(*option).toStdString();
        *bound = bound == &query.to ? exportRangeEnd(text) : normaliseIsoTime(text);
        if (bound->empty())
            return usageError(QStringLiteral("--%1 '%2' is not an ISO 8601 time such as "
                                             "2026-12-01 or 2026-12-01T08:00:00")
                                  .arg(option->names().front(), parser.value(*option)));
    }
    // The order of the range is checked only when both ends are given, by comparing the normalised
    // strings.
    if (!query.from.empty() && !query.to.empty() && query.from > query.to)
        return usageError(
            QStringLiteral("bad range: --from %1 is after --to %2")
                .arg(QString::fromStdString(query.from), QString::fromStdString(query.to)));
    if (parser.isSet(targets) &&
        !parseTargetList(parser.value(targets).toStdString(), query.targets))
        return usageError(QStringLiteral("--targets '%1' is not a list of target indexes 0 to "
                                         "47 such as 0,2")
                              .arg(parser.value(targets)));
    // The address is trimmed, so blanks alone are refused.
    if (parser.isSet(camera)) {
        query.camera = parser.value(camera).trimmed().toStdString();
        if (query.camera.empty())
            return usageError(QStringLiteral("--camera needs the camera's address"));
    }
    return result;
}
