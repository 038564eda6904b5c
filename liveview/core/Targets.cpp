/*
 * Converts the camera's "targets" JSON array to and from a fixed array of slots, and writes back
 * an entry over the camera's own one so that members the client does not know survive. Finds a
 * free place for a new square region with a grid search around a wanted point. Maps
 * full-resolution region edges to client pixels with clamping, derives the five mouse hit areas
 * from a region's screen rectangle, and turns mouse movement into saturating edge moves. Every
 * function works only on the values passed in and shares no state.
 */
#include "liveview/core/Targets.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/JsonAccess.h"

namespace {

// Screen coordinates stay well inside the int range, so the sums and halves of the hit areas
// cannot overflow whatever region a configuration holds.
constexpr float SCREEN_LIMIT = 1 << 28;

// Clamps before the cast because converting a float outside the int32 range is undefined, and maps
// NaN to 0. It truncates toward zero, so callers add 0.5 themselves: 3.7f gives 3, and -1e30f with
// a limit of 2^28 gives -268435456.
int32_t truncateClamped(float value, float limit)
{
    if (std::isnan(value))
        return 0;
    return static_cast<int32_t>(std::clamp(value, -limit, limit));
}

// Adds in 64 bits, so the sum cannot wrap, then pins it to the int32 range: INT32_MAX + 5 stays
// INT32_MAX.
int32_t saturatingAdd(int32_t a, int32_t b)
{
    const int64_t sum = int64_t{a} + b;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

} // namespace

SlotRect readRegion(const Json::Value& region)
{
    SlotRect rect;
    rect.left = jsonInt(jsonField(region, "left"));
    rect.top = jsonInt(jsonField(region, "top"));
    rect.right = jsonInt(jsonField(region, "right"));
    rect.bottom = jsonInt(jsonField(region, "bottom"));
    return rect;
}

// slots must have room for MAX_TARGETS entries. A document with no "targets" array, or a non-array
// one, loads nothing and leaves the slots untouched.
int loadTargetSlots(const Json::Value& document, TargetSlot* slots)
{
    const Json::Value& targets = jsonField(document, "targets");
    if (!targets.isArray())
        return 0;
    const int count = static_cast<int>(std::min<Json::ArrayIndex>(targets.size(), MAX_TARGETS));
    for (int i = 0; i < count; ++i) {
        const Json::Value& entry = targets[static_cast<Json::ArrayIndex>(i)];
        TargetSlot& slot = slots[i];
        slot.type = jsonInt(jsonField(entry, "type"));
        slot.target_mm = jsonInt(jsonField(entry, "target_mm"));
        slot.target_pixels = jsonInt(jsonField(entry, "target_pixels"));
        slot.target_ddp = jsonFloat(jsonField(entry, "target_ddp"));
        slot.roi = readRegion(jsonField(entry, "roi"));
        // targetSlotsToJson uses this index to find the camera entry to start from.
        slot.origin = i;
    }
    return count;
}

Json::Value targetSlotsToJson(const TargetSlot* slots, int count, const Json::Value& cameraTargets)
{
    // Json::Value starts as null and append() turns it into an array, so a count of 0 returns
    // null.
    Json::Value list; // the camera expects null, not [], for an empty list
    for (int i = 0; i < count; ++i) {
        const TargetSlot& slot = slots[i];
        Json::Value entry(Json::objectValue);
        // The entry is reused only while origin still names an object inside cameraTargets;
        // otherwise, as after the camera's list shrank, the slot starts from an empty object.
        if (slot.origin >= 0 && cameraTargets.isArray() &&
            static_cast<Json::ArrayIndex>(slot.origin) < cameraTargets.size() &&
            cameraTargets[static_cast<Json::ArrayIndex>(slot.origin)].isObject())
            entry = cameraTargets[static_cast<Json::ArrayIndex>(slot.origin)];
        entry["type"] = slot.type;
        entry["target_mm"] = slot.target_mm;
        entry["target_pixels"] = slot.target_pixels;
        entry["target_ddp"] = static_cast<double>(slot.target_ddp);
        // operator[] creates a null "roi" when it is missing. An existing object is kept so its
        // other members stay.
        Json::Value& roi = entry["roi"];
        if (!roi.isObject())
            roi = Json::Value(Json::objectValue);
        roi["left"] = slot.roi.left;
        roi["top"] = slot.roi.top;
        roi["right"] = slot.roi.right;
        roi["bottom"] = slot.roi.bottom;
        list.append(entry);
    }
    return list;
}

// An index out of range changes nothing. After the shift, the slot at count - 1 keeps its old
// contents, beyond the returned count.
int removeTargetSlot(TargetSlot* slots, int count, int index)
{
    if (index < 0 || index >= count)
        return count;
    std::move(slots + index + 1, slots + count, slots + index);
    return count - 1;
}

namespace {

// Works in 64 bits so that adding or subtracting gap cannot overflow. The comparisons are strict,
// so regions exactly gap apart do not overlap: a = [0,100) and b = [125,225) with gap 25 give 100
// < 100, which is false.
bool overlaps(const SlotRect& a, const SlotRect& b, int32_t gap)
{
    // Regions may be stored inside out after a drag; compare them the right way round.
    const int64_t aLeft = std::min(a.left, a.right), aRight = std::max(a.left, a.right);
    const int64_t aTop = std::min(a.top, a.bottom), aBottom = std::max(a.top, a.bottom);
    const int64_t bLeft = std::min(b.left, b.right), bRight = std::max(b.left, b.right);
    const int64_t bTop = std::min(b.top, b.bottom), bBottom = std::max(b.top, b.bottom);
    return aLeft < bRight + gap && bLeft - gap < aRight && aTop < bBottom + gap &&
           bTop - gap < aBottom;
}

} // namespace

SlotRect placeNewRegion(int32_t centreX, int32_t centreY, int32_t side, int32_t pictureWidth,
                        int32_t pictureHeight, const std::vector<SlotRect>& taken,
                        int32_t labelRoom)
{
    // A side larger than the picture shrinks to fit, and an empty picture still gets a side of 1
    // at (0, 0).
    side = std::max(1, std::min({side, pictureWidth, pictureHeight}));
    const int32_t maxLeft = std::max(0, pictureWidth - side);
    const int32_t maxTop = std::max(0, pictureHeight - side);
    // labelRoom is capped at maxTop, so a picture too short for the label still has a valid row of
    // candidates.
    const int32_t minTop = std::clamp(labelRoom, 0, maxTop);
    const int32_t wantedLeft = std::clamp(centreX - side / 2, 0, maxLeft);
    const int32_t wantedTop = std::clamp(centreY - side / 2, minTop, maxTop);
    const int32_t gap = side / 4;
    // Candidates on a grid of an eighth of the side through the wanted place, nearest first.
    const int32_t step = std::max(1, side / 8);
    SlotRect best{wantedLeft, wantedTop, wantedLeft + side, wantedTop + side};
    // -1 means no free candidate yet. If none is ever found, best stays the wanted square, which
    // may overlap taken regions.
    int64_t bestDistance = -1;
    // Both start values are chosen so the grid passes through the wanted place: with wantedLeft
    // 310 and step 25, left runs 10, 35, …, 310, ….
    for (int64_t top = minTop + (wantedTop - minTop) % step; top <= maxTop; top += step) {
        for (int64_t left = wantedLeft % step; left <= maxLeft; left += step) {
            const int64_t dx = left - wantedLeft;
            const int64_t dy = top - wantedTop;
            const int64_t distance = dx * dx + dy * dy;
            // Only strictly nearer candidates replace best, so of equally near ones the first in
            // scan order wins, the upper one and then the left one.
            if (bestDistance >= 0 && distance >= bestDistance)
                continue;
            const SlotRect candidate{static_cast<int32_t>(left), static_cast<int32_t>(top),
                                     static_cast<int32_t>(left) + side,
                                     static_cast<int32_t>(top) + side};
            if (std::none_of(taken.begin(), taken.end(), [&](const SlotRect& other) {
                    return overlaps(candidate, other, gap);
                })) {
                best = candidate;
                bestDistance = distance;
            }
        }
    }
    return best;
}

// A zoomOut of 0 counts as 1. With scale 0.5 and zoomOut 2, one region pixel is 0.25 client
// pixels.
float RegionMapping::factor() const
{
    return scale / static_cast<float>(zoomOut == 0 ? 1u : zoomOut);
}

// The +0.5 rounds to nearest for non-negative results. With x 1000, scale 0.5, zoomOut 2 and
// originX 10, this gives 260.5, then 260.
int32_t RegionMapping::mapX(int32_t x) const
{
    const float zoom = static_cast<float>(zoomOut == 0 ? 1u : zoomOut);
    return truncateClamped(
        static_cast<float>(x) * scale / zoom + static_cast<float>(originX) + 0.5f, SCREEN_LIMIT);
}

int32_t RegionMapping::mapY(int32_t y) const
{
    const float zoom = static_cast<float>(zoomOut == 0 ? 1u : zoomOut);
    return truncateClamped(
        static_cast<float>(y) * scale / zoom + static_cast<float>(originY) + 0.5f, SCREEN_LIMIT);
}

// Each edge is mapped on its own, so an inside-out region stays inside out on screen.
SlotRect RegionMapping::map(const SlotRect& region) const
{
    return {mapX(region.left), mapY(region.top), mapX(region.right), mapY(region.bottom)};
}

// Example: for screen {100,100,300,200}, the left square is {96,146,104,154} and the move area is
// {150,125,250,175}. An inside-out region gives a move area whose left exceeds its right, which
// contains no point.
void computeHitRects(const SlotRect& s, SlotRect (&hitRects)[HANDLE_COUNT])
{
    const int32_t midX = (s.left + s.right) / 2;
    const int32_t midY = (s.top + s.bottom) / 2;
    const int32_t w = s.right - s.left;
    const int32_t h = s.bottom - s.top;
    hitRects[HANDLE_LEFT] = {s.left - 4, midY - 4, s.left + 4, midY + 4};
    hitRects[HANDLE_TOP] = {midX - 4, s.top - 4, midX + 4, s.top + 4};
    hitRects[HANDLE_RIGHT] = {s.right - 4, midY - 4, s.right + 4, midY + 4};
    hitRects[HANDLE_BOTTOM] = {midX - 4, s.bottom - 4, midX + 4, s.bottom + 4};
    hitRects[HANDLE_MOVE] = {midX - w / 4, midY - h / 4, midX - w / 4 + w / 2,
                             midY - h / 4 + h / 2};
}

// Edges are tested before HANDLE_MOVE, so where an edge square overlaps the central area of a
// small region, the edge is grabbed.
int32_t hitTest(const SlotRect (&hitRects)[HANDLE_COUNT], int32_t x, int32_t y)
{
    for (int32_t i = 0; i < HANDLE_COUNT; ++i) {
        if (hitRects[i].contains(x, y))
            return i;
    }
    return HANDLE_NONE;
}

int32_t dragDistance(int32_t clientPixels, float factor)
{
    float distance = static_cast<float>(clientPixels) / factor;
    distance += clientPixels >= 0 ? 0.5f : -0.5f;
    return truncateClamped(distance, 1e9f);
}

// HANDLE_NONE or any other value leaves the region as it is.
void applyDrag(SlotRect& region, int32_t grab, int32_t dx, int32_t dy)
{
    switch (grab) {
    case HANDLE_LEFT:
        region.left = saturatingAdd(region.left, dx);
        break;
    case HANDLE_TOP:
        region.top = saturatingAdd(region.top, dy);
        break;
    case HANDLE_RIGHT:
        region.right = saturatingAdd(region.right, dx);
        break;
    case HANDLE_BOTTOM:
        region.bottom = saturatingAdd(region.bottom, dy);
        break;
    case HANDLE_MOVE:
        region.left = saturatingAdd(region.left, dx);
        region.right = saturatingAdd(region.right, dx);
        region.top = saturatingAdd(region.top, dy);
        region.bottom = saturatingAdd(region.bottom, dy);
        break;
    default:
        break;
    }
}
