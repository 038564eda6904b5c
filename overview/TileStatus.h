#pragma once

// What a tile of the station overview tells about its camera, as the station reads it from the
// camera's state. No widgets.

#include <string>

#include "runtime/WallTime.h"

struct TileStatus {
    std::string name;
    std::string address;
    bool online = false;
    WallMs since = 0; // online or offline since
    double fps = 0;
    WallMs lastRecord = 0; // 0: none yet
    bool busy = false;     // a camera command runs
    bool alarmed = false;
    std::string alarmText; // the newest unacknowledged alarm

    bool operator==(const TileStatus&) const = default;
};
