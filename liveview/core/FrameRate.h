#pragma once

// The frame rate of the camera view: frames drawn per one-second slot of the system clock,
// five slots in a ring. A slot is cleared when the clock enters it; the rate shown is the mean
// of the four slots that are not the current one, so it is first known after five slot
// changes and lags the real rate by up to five seconds. Slots in which no frame was drawn at
// all keep their old count.

#include <cstdint>

struct FrameRateSlots {
    static constexpr int SLOTS = 5;

    int32_t slot = 0;
    int32_t counts[SLOTS] = {};
    uint32_t turns = 0;

    void countFrame(uint64_t nowMs)
    {
        const int32_t current = static_cast<int32_t>((nowMs / 1000) % SLOTS);
        if (current != slot) {
            counts[current] = 0;
            slot = current;
            ++turns;
        }
        ++counts[current];
    }

    bool ready() const { return turns >= SLOTS; }

    double fps() const
    {
        int64_t sum = 0;
        for (int i = 0; i < SLOTS; ++i) {
            if (i != slot)
                sum += counts[i];
        }
        return static_cast<double>(sum) * 0.25;
    }
};
