/*
 * Checks the text and layout helpers of an overview tile: tileLines turns a TileStatus into a
 * title, a state line and an alarm line, and tileGrid picks columns and rows for a number of
 * tiles. Each case is a table row compared field by field, and SCOPED_TRACE names the failing row.
 */
#include "overview/TileText.h"

#include <gtest/gtest.h>

namespace {

WallMs clock(int h, int m, int s)
{
    // Builds a wall time on a fixed day at the given hour, minute and second. For example,
    // clock(8, 1, 2) adds (481 * 60 + 2) * 1000 = 28,862,000 ms, which the state line prints as
    // 08:01:02.
    return WallMs{20'000} * MS_PER_DAY + ((h * 60 + m) * 60 + s) * WallMs{1000};
}

struct LinesCase {
    const char* title;
    TileStatus status;
    TileLines lines;
};

TEST(TileLines, SayWhatTheOperatorChecksFirst)
{
    TileStatus online;
    online.name = "北桥";
    online.address = "192.168.1.101";
    online.online = true;
    online.since = clock(8, 0, 0);
    // A rate of 24.6 is printed rounded, as 25 fps.
    online.fps = 24.6;
    online.lastRecord = clock(8, 1, 2);
    TileStatus offline = online;
    offline.online = false;
    offline.since = clock(9, 30, 5);
    TileStatus fresh = online;
    fresh.name.clear();
    fresh.address = "10.0.0.7";
    fresh.since = clock(7, 59, 58);
    fresh.fps = 25.0;
    // A last record of 0 means none yet and is printed as --:--:--.
    fresh.lastRecord = 0;
    TileStatus busy = online;
    busy.busy = true;
    TileStatus alarmed = offline;
    alarmed.alarmed = true;
    alarmed.alarmText = "超限 靶标0 x 25.00/10.00 mm";
    TileStatus named = online;
    // A name equal to the address is printed once, as the address alone.
    named.name = named.address;
    const LinesCase cases[] = {
        {"online",
         online,
         {"北桥 192.168.1.101", "在线 自 08:00:00 · 25 fps · 最后记录 08:01:02", ""}},
        {"offline: no rate",
         offline,
         {"北桥 192.168.1.101", "离线 自 09:30:05 · 最后记录 08:01:02", ""}},
        {"no name, no record yet",
         fresh,
         {"10.0.0.7", "在线 自 07:59:58 · 25 fps · 最后记录 --:--:--", ""}},
        {"command running",
         busy,
         {"北桥 192.168.1.101", "在线 自 08:00:00 · 25 fps · 最后记录 08:01:02 · 命令执行中", ""}},
        {"alarm",
         alarmed,
         {"北桥 192.168.1.101", "离线 自 09:30:05 · 最后记录 08:01:02",
          "报警: 超限 靶标0 x 25.00/10.00 mm"}},
        {"named by its address",
         named,
         {"192.168.1.101", "在线 自 08:00:00 · 25 fps · 最后记录 08:01:02", ""}},
    };
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(c.title);
        const TileLines lines = tileLines(c.status);
        EXPECT_EQ(lines.title, c.lines.title);
        EXPECT_EQ(lines.state, c.lines.state);
        EXPECT_EQ(lines.alarm, c.lines.alarm);
    }
}

TEST(TileGrid, IsAsSquareAsItGetsAndWiderThanTall)
{
    const struct {
        int count;
        int columns;
        int rows;
    } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 1}, {3, 2, 2},  {4, 2, 2},  {5, 3, 2}, {6, 3, 2},
                 {7, 3, 3}, {8, 3, 3}, {9, 3, 3}, {10, 4, 3}, {12, 4, 3}, {13, 4, 4}};
    for (const auto& c : cases) {
        const TileGrid grid = tileGrid(c.count);
        EXPECT_EQ(grid.columns, c.columns) << c.count;
        EXPECT_EQ(grid.rows, c.rows) << c.count;
    }
}

} // namespace
