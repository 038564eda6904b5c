// torvex-client: the window framework on the main thread, the run loop on a thread of its own.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "TorvexVersion.h"
#include "app/CommandLine.h"
#include "app/MainFrame.h"
#include "app/StationCameras.h"
#include "app/StationClaim.h"
#include "app/ozmDemo.h"
#include "history/CsvExport.h"
#include "history/SqliteJournal.h"
#include "link/Ports.h"
#include "platform/InstanceLock.h"
#include "platform/NativeThread.h"
#include "platform/ui/Framework.h"
#include "platform/ui/Language.h"
#include "platform/ui/MessageBox.h"
#include "report/ReportCommand.h"
#include "runtime/CameraContext.h"
#include "runtime/DataDir.h"
#include "runtime/HLog.h"
#include "runtime/RunState.h"

namespace {

// The box names the running client. Unattended, it closes by itself (after --quit-after, or
// a minute): nobody may be there to click it, and the running client goes on recording.
void showConflict(const std::string& text, const AppOptions& options)
{
    constexpr int UNATTENDED_BOX_MS = 60000;
    if (options.unattended) {
        const int shownMs =
            options.quitAfterSeconds > 0 ? options.quitAfterSeconds * 1000 : UNATTENDED_BOX_MS;
        QTimer::singleShot(shownMs, qApp, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
    }
    showMessageBox(nullptr, QString::fromStdString(text), applicationTitle());
}

} // namespace

int main(int argc, char** argv)
{
    // A file that reaches the size limit must fail its write (EFBIG), which the storage paths
    // report and retry, rather than end the station.
    std::signal(SIGXFSZ, SIG_IGN);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = parseCommandLine(arguments);
    if (!commandLine.run) {
        std::fputs(commandLine.output.c_str(), stdout);
        std::fputs(commandLine.error.c_str(), stderr);
        return commandLine.exitStatus;
    }
    if (!commandLine.dataDir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(commandLine.dataDir, error);
        if (error) {
            std::fprintf(stderr, "%s: cannot create the data folder %s: %s\n",
                         TORVEX_EXECUTABLE_NAME, commandLine.dataDir.c_str(),
                         error.message().c_str());
            return 2;
        }
        setDataDir(commandLine.dataDir);
    }
    if (commandLine.rebuildRollups) {
        HLog log; // the progress goes to the console and the log
        SqliteJournal journal(dataPath(HISTORY_FILE));
        if (!journal.open() || !journal.rebuildRollups()) {
            std::fprintf(stderr, "%s: rollups not rebuilt: %s\n", TORVEX_EXECUTABLE_NAME,
                         journal.lastError().c_str());
            return 1;
        }
        std::fprintf(stderr, "%s: rollups rebuilt\n", TORVEX_EXECUTABLE_NAME);
        if (!commandLine.reportFile)
            return 0;
    }
    if (commandLine.reportFile) {
        const ReportOutcome outcome = runReportCommand(
            argc, argv, dataPath(HISTORY_FILE),
            reportQueryFrom(commandLine.exportQuery, wallNowMs()), *commandLine.reportFile,
            commandLine.language.value_or(languageFromEnvironment()));
        if (!outcome.done) {
            std::fprintf(stderr, "%s: report failed: %s\n", TORVEX_EXECUTABLE_NAME,
                         outcome.error.c_str());
            return 1;
        }
        std::fprintf(stderr, "%s: report written to %s\n", TORVEX_EXECUTABLE_NAME,
                     commandLine.reportFile->c_str());
        return 0;
    }
    if (commandLine.exportFile) {
        const ExportOutcome outcome =
            exportCsv(dataPath(HISTORY_FILE), commandLine.exportQuery, *commandLine.exportFile);
        if (outcome.result != ExportResult::Done) {
            std::fprintf(stderr, "%s: export failed: %s\n", TORVEX_EXECUTABLE_NAME,
                         outcome.error.c_str());
            return 1;
        }
        std::fprintf(stderr, "%s: %llu rows exported\n", TORVEX_EXECUTABLE_NAME,
                     static_cast<unsigned long long>(outcome.rows));
        return 0;
    }

    // The cameras given, else those kept in the data folder.
    AppOptions options = commandLine.options;
    options.cameras = commandLine.cameras;
    if (options.cameras.empty()) {
        options.cameras = loadStationCameras(dataPath(CAMERAS_FILE));
        if (const std::string error = checkStationCameras(options.cameras); !error.empty()) {
            std::fprintf(stderr, "%s: %s: %s\n", TORVEX_EXECUTABLE_NAME, CAMERAS_FILE,
                         error.c_str());
            return 2;
        }
    }
    if (!options.cameras.empty()) {
        setCameraIp(options.cameras.front().address);
        defaultCamera().setName(options.cameras.front().name);
    }

    const auto app = initFramework(argc, argv);
    installUiLanguage(commandLine.language.value_or(languageFromEnvironment()));
    QApplication::setApplicationName(QStringLiteral(TORVEX_EXECUTABLE_NAME));
    // Set empty rather than left unset: unset, it would read as the executable's name, which the
    // window system appends to every title (the main window's "TORVEX v1.02 - <address>" and
    // each dialog's caption). Boxes take the product name as caption.
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationVersion(QStringLiteral(TORVEX_VERSION_TEXT));
    QApplication::setDesktopFileName(QStringLiteral(TORVEX_EXECUTABLE_NAME));
    // Also the icon of the connection dialog, which opens before any main window.
    QApplication::setWindowIcon(MainFrameIcon());

    // Held until the program ends: the data folder is this client's.
    platform::InstanceLock stationLock;
    const std::string conflict = claimStation(stationLock, dataDir(), RECORD_PORT);
    if (!conflict.empty()) {
        std::fprintf(stderr, "%s: %s\n", TORVEX_EXECUTABLE_NAME, conflict.c_str());
        showConflict(conflict, commandLine.options);
        return 1;
    }

    int status = 0;
    std::thread runLoop([&status, &options] {
        platform::setCurrentThreadName("run loop");
        status = AppRun(options);
        quitEventLoop();
    });
    app->exec();
    runLoop.join();
    return status;
}
