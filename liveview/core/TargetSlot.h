#pragma once

// One target of the camera view's list, and the bounds of that list. The JSON form of the
// list is the "targets" array of the camera's detection configuration.

#include <cstdint>

inline constexpr int MAX_TARGETS = 48;

// Which part of a target the mouse holds; also the index into TargetSlot::hitRects.
inline constexpr int32_t HANDLE_NONE = -1;
inline constexpr int32_t HANDLE_LEFT = 0;
inline constexpr int32_t HANDLE_TOP = 1;
inline constexpr int32_t HANDLE_RIGHT = 2;
inline constexpr int32_t HANDLE_BOTTOM = 3;
inline constexpr int32_t HANDLE_MOVE = 4;
inline constexpr int HANDLE_COUNT = 5;

inline constexpr int32_t TARGET_BLACK_DOT = 0; // round black inner target
inline constexpr int32_t TARGET_WHITE_RING =
    1; // ring-shaped white target; any other type draws so too

struct SlotRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    // Half-open, as a mouse hit is tested: left <= x < right, top <= y < bottom.
    bool contains(int32_t x, int32_t y) const
    {
        return left <= x && x < right && top <= y && y < bottom;
    }
    bool operator==(const SlotRect&) const = default;
};

struct TargetSlot {
    int32_t grab = HANDLE_NONE;
    int32_t type = TARGET_BLACK_DOT;
    int32_t target_mm = 0;
    int32_t target_pixels = 0;
    float target_ddp = 0.0f; // largest deviation of the found diameter, 0.3 = 30 %
    SlotRect roi;            // search region in full-resolution image pixels
    // The index of the camera's entry this target was loaded from; -1 for one added here. A
    // save keeps that entry's other members, wherever the target has moved in the list.
    int32_t origin = -1;
    SlotRect screenRect;             // the region in client coordinates, from the last drawing
    SlotRect hitRects[HANDLE_COUNT]; // left, top, right, bottom edge, centre; from the last drawing
};
