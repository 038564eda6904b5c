#pragma once

// The target model of the camera view without any drawing: the "targets" array to and from
// the slots, where a region lands on the screen, the mouse hit areas and the drag arithmetic.
// The view holds the slots and its lock; these functions only compute.

#include <cstdint>

#include <json/json.h>

#include "liveview/core/TargetSlot.h"

#include <vector>

// The side of a new target's square region in full-resolution pixels, unless the target is
// larger.
inline constexpr int32_t NEW_REGION_SIDE = 200;
// The largest target diameter the camera is made to find, in millimetres.
inline constexpr int32_t TARGET_MM_MAX = 2000;

// The "left", "top", "right", "bottom" members of a region (a target's "roi", a found box's or
// a result's "rectangle"), read without type checks: what is missing or not a number reads 0.
SlotRect readRegion(const Json::Value& region);

// Fills slots from the "targets" array of document, members read without type checks (what
// is missing or not a number reads 0); each slot's origin is its index. Only the first
// MAX_TARGETS entries fit; the rest are ignored. grab, screenRect and hitRects of the slots
// stay as they were. Returns the count.
int loadTargetSlots(const Json::Value& document, TargetSlot* slots);

// The "targets" array of the first count slots; null when count is 0. A slot loaded from an
// entry of cameraTargets (its origin) starts from that entry, so members the client does not
// know stay as the camera keeps them, the five it knows ("type", "target_mm",
// "target_pixels", "target_ddp", "roi"'s four edges) written over them; any other slot gets
// the five members alone.
Json::Value targetSlotsToJson(const TargetSlot* slots, int count,
                              const Json::Value& cameraTargets = Json::Value());

// Removes slot index of the count slots, moving the later ones down. Returns the new count.
int removeTargetSlot(TargetSlot* slots, int count, int index);

// Where a new target's square region of side goes in a picture of pictureWidth x
// pictureHeight: the free place nearest to (centreX, centreY) that lies inside the picture,
// at least labelRoom below its top (the target's label is drawn above the region), and keeps
// a gap of a quarter side from every taken region. With no such place, the square nearest the
// centre inside the picture.
SlotRect placeNewRegion(int32_t centreX, int32_t centreY, int32_t side, int32_t pictureWidth,
                        int32_t pictureHeight, const std::vector<SlotRect>& taken,
                        int32_t labelRoom = 0);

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
