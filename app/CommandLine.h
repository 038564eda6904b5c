#pragma once

// The command line: torvex-client [options] [CAMERA...]. Parsed before the window framework
// starts, so --help, --version and a bad option work without a display.

#include <optional>
#include <string>
#include <vector>

#include <QStringList>

#include "app/StationCameras.h"
#include "app/ozmDemo.h"
#include "history/CsvExport.h"
#include "platform/ui/Language.h"

struct CommandLine {
    // False: the program ends at once with exitStatus, after printing output (to the standard
    // output) or error (to the standard error).
    bool run = true;
    int exitStatus = 0;
    std::string output;
    std::string error;

    AppOptions options;
    // The cameras given (ADDRESS or NAME=ADDRESS), and the first one's address.
    std::vector<CameraEntry> cameras;
    std::optional<std::string> cameraIp;
    // Where "record" and the measurement data live (empty: the working directory).
    std::string dataDir;
    // --lang: the window's language instead of the locale's.
    std::optional<UiLanguage> language;

    // --export: write the journal's measurements as CSV to this file ("-": standard output)
    // and end, without a display or a camera.
    std::optional<std::string> exportFile;
    ExportQuery exportQuery; // also the period and selection of --report

    // --report: write a PDF report of the period to this file and end, without a display.
    std::optional<std::string> reportFile;
    // --rebuild-rollups: fill the journal's rollups again from its raw rows and end.
    bool rebuildRollups = false;
};

// arguments[0] is the program as invoked.
CommandLine parseCommandLine(const QStringList& arguments);
