#pragma once

// What the device command tests observe besides the camera: the lines the commands logged and
// the descriptors the process holds.

#include <cstdint>
#include <string>
#include <vector>

struct LoggedLine {
    int level;
    std::string location; // "CameraCommands at 123"
    std::string text;     // without the line end the logger adds
};

// Takes every line the logger holds out of its ring (the display thread is never started, so
// the test is the ring's only reader). Needs the logger of LogEnvironment.
std::vector<LoggedLine> takeLoggedLines();

// The lines logged by the device commands themselves, not by the link below them.
std::vector<LoggedLine> commandLines(const std::vector<LoggedLine>& lines);

// Whether some line has this level and contains text.
bool anyLine(const std::vector<LoggedLine>& lines, int level, const std::string& text);

// Descriptors open in this process.
int openDescriptorCount();
// TCP sockets of this process whose peer is this port (the client ends of control connections).
int socketsToPort(uint16_t port);

// Creates the process's logger in a temporary folder before the first test and removes both
// after the last.
void installLogEnvironment();
