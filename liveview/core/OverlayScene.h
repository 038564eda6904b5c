#pragma once

// Everything the camera view draws over the picture, as plain numbers in client coordinates.
// Built under the view's lock for every frame; the overlay is drawn again only when it
// differs from the one drawn before.

#include <cstdint>
#include <vector>

#include "liveview/core/TargetSlot.h"

struct OverlayScene {
    struct Target {
        int32_t type = 0;
        int32_t targetMm = 0;
        int32_t targetPixels = 0;
        float targetDdp = 0.0f;
        SlotRect screen;
        bool selected = false; // chosen by a click: drawn heavier, its handles filled
        bool operator==(const Target&) const = default;
    };
    struct Result {
        SlotRect circle;       // the circle's square in client coordinates
        double x = 0, y = 0;   // "offset"
        double d = 0, s = 0;   // "circ"
        bool labelled = false; // only a result with a target of the same index has a label
        int32_t labelType = 0; // that target's type, which gives the label's colour
        int32_t labelX = 0;    // the label's top-left corner: below that target's region
        int32_t labelY = 0;
        bool alarmed = false; // its target has an active limit alarm: circle and label in red
        bool lost = false;    // "Retcode" not 0: its numbers mean nothing, the label says so
        bool operator==(const Result&) const = default;
    };

    int32_t width = 0;
    int32_t height = 0;
    std::vector<Target> targets;
    std::vector<SlotRect> found;
    std::vector<Result> results;

    // Empties the lists, keeping their memory for the next frame.
    void clear()
    {
        targets.clear();
        found.clear();
        results.clear();
    }
    bool operator==(const OverlayScene&) const = default;
};
