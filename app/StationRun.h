#pragma once

// The run of a station of several cameras, on the run loop's thread after the logger and the
// history started: one StationCamera per camera, the record listener that hands each camera its
// connections (records/RecordDispatch.h), and one window (app/StationWindow.h) until it closes.

#include <vector>

#include "alarms/AlarmCenter.h"
#include "app/StationCameras.h"

class History;
struct AppOptions;

// Returns the process's exit status: 0, or 1 when a camera could not be reached under --once.
int StationRun(const AppOptions& options, const std::vector<CameraEntry>& cameras, History& history,
               const AlarmCenterOptions& alarmOptions);
