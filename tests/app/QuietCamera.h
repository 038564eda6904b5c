#pragma once

// The simulated camera that a suite of window tests shares: a small picture at 5 fps, its
// records sent nowhere (nobody listens for them in these tests). Not yet started.

#include <string>

#include "sim/CameraSim.h"

inline CameraSim* newQuietCamera()
{
    SimOptions options;
    options.fps = 5;
    options.width = 640;
    options.height = 480;
    options.recordPort = 1;
    options.logSink = [](const std::string&) {};
    return new CameraSim(options);
}
