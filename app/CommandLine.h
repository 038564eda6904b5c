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

    // --export: write the journal's measurements as CSV to this file ("-": standard output)
    // and end, without a display or a camera.
    std::optional<std::string> exportFile;
    ExportQuery exportQuery;
};

// arguments[0] is the program as invoked.
CommandLine parseCommandLine(const QStringList& arguments);
