#pragma once

// An unattended station whose camera is not up yet (a power cut often brings the PC back before
// the camera): it asks again and again, ever less often, and says what it waits for.

#include <string>

struct MainFrameState;

// Seconds before the next attempt after failed attempts in a row: 5, 10, 20, 40, then 60.
int cameraRetryDelayS(int failed);

// One attempt to reach the camera at cameraIp(): a quiet connect to its control port first, so
// a camera that is still off adds nothing to the log, then the record host command. Empty when
// the camera now sends its records here; otherwise the reason.
std::string tryCamera();

// Tries until the camera answers (true) or g_quit is set (false). failed attempts were made
// already, the last one for lastReason. A line is logged when the reason changes and when the
// camera answers; the frame's status bar shows the wait (frame may be null).
bool waitForCamera(MainFrameState* frame, int failed, std::string lastReason);
