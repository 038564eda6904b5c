#pragma once

// The target model of the camera view without any drawing: the "targets" array to and from
// the slots, where a region lands on the screen, the mouse hit areas and the drag arithmetic.
// The view holds the slots and its lock; these functions only compute.

#include <cstdint>

#include <json/json.h>

#include "liveview/core/TargetSlot.h"

// Where the next target added by the dialog gets its region (10, 10 at start); they step by
// 50 and wrap at 1000, and survive run cycles. Touched on the window thread only.
extern int32_t g_nextRoiLeft;
extern int32_t g_nextRoiTop;

// The "left", "top", "right", "bottom" members of a region (a target's "roi", a found box's or
// a result's "rectangle"), read without type checks: what is missing or not a number reads 0.
SlotRect readRegion(const Json::Value& region);

// Fills slots from the "targets" array of document, members read without type checks (what
// is missing or not a number reads 0). Only the first MAX_TARGETS entries fit; the rest are
// ignored. grab, screenRect and hitRects of the slots stay as they were. Returns the count.
int loadTargetSlots(const Json::Value& document, TargetSlot* slots);

// The "targets" array of the first count slots, five members per entry; null when count is 0.
Json::Value targetSlotsToJson(const TargetSlot* slots, int count);

// Gives slot a new target at g_nextRoiLeft/g_nextRoiTop (200 x 200) and moves those on.
void placeNewTarget(TargetSlot& slot, int32_t type, int32_t targetMm, int32_t targetPixels,
                    float targetDdp);

// From full-resolution image pixels to client pixels of the view.
struct RegionMapping {
    float scale = 1.0f;   // client pixels per frame pixel
    uint32_t zoomOut = 1; // frame pixels are this many full-resolution pixels; 0 counts as 1
    int32_t originX = 0;  // the picture's top-left corner in the client area
    int32_t originY = 0;

    int32_t mapX(int32_t x) const;
    int32_t mapY(int32_t y) const;
    SlotRect map(const SlotRect& region) const;
    // Client pixels per region pixel.
    float factor() const;
};

// The five hit areas of a region drawn at screen: 8 x 8 squares on the middle of each edge
// and the central half of the region.
void computeHitRects(const SlotRect& screen, SlotRect (&hitRects)[HANDLE_COUNT]);

// The first hit area that holds the point, or HANDLE_NONE.
int32_t hitTest(const SlotRect (&hitRects)[HANDLE_COUNT], int32_t x, int32_t y);

// A mouse movement of clientPixels in region pixels at factor, rounded half away from zero.
int32_t dragDistance(int32_t clientPixels, float factor);

// Moves the edge (or the whole region) that grab names. Regions are not limited: they may
// leave the picture or turn inside out; only the 32-bit range bounds them.
void applyDrag(SlotRect& region, int32_t grab, int32_t dx, int32_t dy);
