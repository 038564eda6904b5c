#pragma once

// The run loop: the order in which everything starts and stops. It owns the logger, shows the
// connection dialog once, then runs cycles (configure the camera, open the main window, start
// the record server and video client threads, wait for the cycle's end, tear down) until the
// window is closed without a reconnect.

#include <string>
#include <vector>

#include "app/StationCameras.h"

struct AppOptions {
    // Take the address as given instead of asking with the connection dialog, and never show
    // a box about a camera that cannot be reached: an unattended station has nobody to click.
    // The camera is tried again (5 s, growing to 60 s) until it answers.
    bool unattended = false;
    // With unattended: a camera that cannot be reached at start ends the program with status
    // 1 (for scripts) instead of being tried again until it answers.
    bool once = false;
    // Close every main window that many seconds after it opened, as its close box does (0: never).
    int quitAfterSeconds = 0;
    // Save a PNG picture of the main window just before it closes (empty: none).
    std::string screenshotPath;
    // This station's name in the measurement history (empty: the host name) and the
    // PostgreSQL server the history is copied to (empty: none).
    std::string station;
    std::string database;
    // Days the local journal keeps measurement and image rows (0: everything).
    int keepDays = 0;
    // The operator's alarm program and fixed arguments (empty: none), how long the camera may
    // send no record and no heartbeat before it counts as silent, after how many records a
    // target counts as lost, and how long it may send no measurement record (0: any time).
    std::vector<std::string> alarmCommand;
    int alarmSilenceSeconds = 60;
    int alarmLostCount = 10;
    int alarmNoMeasurementSeconds = 0; // 0: not watched
    // Two or more: the station's cameras, watched together (app/StationRun.h); otherwise the
    // one camera at cameraIp() is run as below.
    std::vector<CameraEntry> cameras;
};

// The text of the failure message box for a camera address.
std::string connectFailureText(const std::string& address);

// Runs on a thread of its own while the GUI thread runs the event loop; everything it needs
// from the user interface runs there. Returns the process's exit status: 1 when an unattended
// --once run could not reach the camera, 0 otherwise.
int AppRun(const AppOptions& options);
