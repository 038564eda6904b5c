#pragma once

// The history chart's axis ticks: times on round steps suited to the shown span (seconds to
// years, months and years by the calendar) with labels of the precision the step needs, and
// values on steps of 1, 2 or 5 times a power of ten.

#include <string>
#include <vector>

#include "runtime/WallTime.h"

struct TimeTick {
    WallMs at = 0;
    std::string
        label; // "20:46:40", "20:46", "12-15" (at midnight or for day steps), "2026-12", "2026"
};

// The ticks inside [from, to), on the finest round step that gives at most maxTicks of them.
std::vector<TimeTick> timeTicks(WallMs from, WallMs to, int maxTicks);

// The values on round steps inside [low, high] (at most about maxTicks of them), and the
// number of decimals their labels need.
struct ValueTicks {
    std::vector<double> values;
    int decimals = 0;
};
ValueTicks valueTicks(double low, double high, int maxTicks);

// "2026-12-15 20:46" of an instant: the ends of the shown span.
std::string minuteText(WallMs at);
// "2026-12-15 20:46:40" of an instant: the hover's time.
std::string secondText(WallMs at);
