#pragma once

// The steps of a camera's run cycle that the single camera's run loop and each camera of a
// station take alike. They act on the calling thread's camera (runtime/CameraContext.h).

#include <cstddef>
#include <string>

struct MainFrameState;

// Each command opens and closes its own control connection; a failure is only logged.
void configureCamera();

// The menu's ticks follow the camera's trigger settings, read after the window opened; only
// while frame is the one the window shows.
void showTriggerTicks(MainFrameState* frame);

// The targets the camera is configured with, as the view loaded them.
size_t targetCount(MainFrameState& frame);

// The chart goes on from the journal when the camera still measures as many targets.
void refillChart(MainFrameState& frame, const std::string& journalPath);
