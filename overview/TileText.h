#pragma once

// The lines a tile of the station overview shows under its picture, and the grid the tiles
// are laid out in. No widgets, so every wording is checked without drawing.

#include <string>

#include "overview/TileStatus.h"

struct TileLines {
    std::string title; // "北桥 192.168.1.101", or the address alone
    std::string state; // "在线 自 08:00:00 · 25 fps · 最后记录 08:01:02"
    std::string alarm; // "报警: 超限 靶标0 x 25.00/10.00 mm"; empty without an alarm
};

TileLines tileLines(const TileStatus& status);

// Columns and rows of the overview for count cameras: as square as it gets, wider than tall
// (1: 1x1, 2: 2x1, 3-4: 2x2, 5-6: 3x2, 7-9: 3x3, 10-12: 4x3 ...).
struct TileGrid {
    int columns = 0;
    int rows = 0;
};
TileGrid tileGrid(int count);
