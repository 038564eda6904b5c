/*
 * Turns a TileStatus into the tile's translated text lines, and picks the grid shape for a number
 * of cameras.
 */
#include "overview/TileText.h"

#include <cstdio>

#include "platform/UiText.h"

namespace {

std::string at(WallMs instant)
{
    // An instant of 0 means no time is known, and it is shown as a placeholder.
    return instant != 0 ? clockText(instant) : std::string("--:--:--");
}

} // namespace

TileLines tileLines(const TileStatus& status)
{
    TileLines lines;
    // The name is left out when it is empty or just repeats the address.
    lines.title = status.name.empty() || status.name == status.address
                      ? status.address
                      : status.name + " " + status.address;
    lines.state =
        (status.online ? uiText("TileText", "在线 自 ") : uiText("TileText", "离线 自 ")) +
        at(status.since);
    if (status.online) {
        char rate[32];
        // The rate is rounded to whole frames and shown only while the camera is online.
        std::snprintf(rate, sizeof rate, " · %.0f fps", status.fps);
        lines.state += rate;
    }
    lines.state += uiText("TileText", " · 最后记录 ") + at(status.lastRecord);
    if (status.busy)
        lines.state += uiText("TileText", " · 命令执行中");
    if (status.alarmed)
        lines.alarm = uiText("TileText", "报警: ") + status.alarmText;
    return lines;
}

TileGrid tileGrid(int count)
{
    if (count <= 0)
        return {};
    int columns = 1;
    // Finds the smallest column count whose square reaches count; the rows are count divided by
    // columns, rounded up. Example: 5 gives columns 3 (4 < 5, 9 >= 5) and rows (5+2)/3 = 2; 10
    // gives 4 columns and 3 rows.
    while (columns * columns < count)
        ++columns;
    return {columns, (count + columns - 1) / columns};
}
