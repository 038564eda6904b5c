/*
 * Simulates the camera's view of its targets: parseTargets turns configuration into TargetSpec
 * entries, setTargets places them while keeping each physical target across edits of the list, and
 * positionAt moves each target on a slow seeded drift plus per-frame noise. measure turns those
 * positions into per-target readings, and render draws the same positions onto a cached wall
 * background, so a picture and a record taken at the same t agree. The placed targets, step
 * settings and backgrounds are shared under m_mutex; readers work on copies taken by snapshot().
 */
#include "sim/Scene.h"

#include <algorithm>
#include <cmath>

#include "sim/JsonRead.h"

namespace camsim {

namespace {

constexpr double PI = 3.14159265358979323846;
// Peak slow drift in mm (x here, y below); NOISE_MM is the peak jitter added on top for each 1/25
// s slot.
constexpr double DRIFT_X_MM = 0.30;
constexpr double DRIFT_Y_MM = 0.20;
constexpr double NOISE_MM = 0.02;

// A repeatable value in [-1, 1] for a target and a time slot (1/25 s), so a picture and the
// record made from it at the same t agree.
double noise(int seed, int64_t slot, int channel)
{
    // Slot, seed and channel are mixed by multiplication and xor-shifts, so the same three inputs
    // always give the same value.
    uint64_t h = static_cast<uint64_t>(slot) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(seed) * 0xC2B2AE3D27D4EB4Full + static_cast<uint64_t>(channel);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    // The top 53 bits divided by 2^52 give [0, 2), shifted to [-1, 1); e.g. h >> 11 equal to 2^51
    // gives 0.5 - 1 = -0.5.
    return static_cast<double>(h >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

bool inside(const Rect& r, double x, double y)
{
    // All edges are inclusive, so a rest point on the region's border counts as inside.
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

void fillRect(Image& image, int x0, int y0, int x1, int y1, uint8_t grey)
{
    // Clipped to the image; a rectangle wholly off-image leaves an empty row range or a negative
    // width, which max(0, …) below turns into no fill.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, image.width);
    y1 = std::min(y1, image.height);
    for (int y = y0; y < y1; ++y) {
        uint8_t* row = image.pixels.data() + (static_cast<size_t>(y) * image.width + x0) * 3;
        std::fill(row, row + static_cast<size_t>(std::max(0, x1 - x0)) * 3, grey);
    }
}

} // namespace

std::vector<TargetSpec> parseTargets(const Json::Value& targets)
{
    std::vector<TargetSpec> targetSpecs;
    if (!targets.isArray())
        return targetSpecs;
    // A non-array gives no targets, and entries beyond MAX_SCENE_TARGETS are dropped; absent
    // members fall back to 0, which measure later reports as RET_BAD_PARAMETERS.
    const Json::ArrayIndex count = std::min<Json::ArrayIndex>(
        targets.size(), static_cast<Json::ArrayIndex>(MAX_SCENE_TARGETS));
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        const Json::Value& entry = targets[i];
        TargetSpec targetSpec;
        targetSpec.type = intMember(entry, "type", 0);
        targetSpec.targetMm = intMember(entry, "target_mm", 0);
        targetSpec.targetPixels = intMember(entry, "target_pixels", 0);
        targetSpec.ddp = doubleMember(entry, "target_ddp", 0.0);
        const Json::Value& roi = member(entry, "roi");
        targetSpec.roi.left = intMember(roi, "left", 0);
        targetSpec.roi.top = intMember(roi, "top", 0);
        targetSpec.roi.right = intMember(roi, "right", 0);
        targetSpec.roi.bottom = intMember(roi, "bottom", 0);
        targetSpecs.push_back(targetSpec);
    }
    return targetSpecs;
}

int zoomFactorFor(const std::string& resolution)
{
    // Each step halves or quarters both sides; any other string means full size.
    if (resolution == "1/4")
        return 2;
    if (resolution == "1/16")
        return 4;
    return 1;
}

Scene::Scene(int width, int height) : m_width(width), m_height(height) {}

void Scene::setTargets(const std::vector<TargetSpec>& targets, bool placeAnew)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // placeAnew discards the old placements, so every target gets a fresh seed at its region's
    // centre.
    std::vector<Placed> old = std::move(m_targets);
    if (placeAnew)
        old.clear();
    // Marks old targets already claimed, so the search below never hands one physical target to
    // two regions.
    std::vector<bool> used(old.size(), false);
    m_targets.clear();
    for (size_t i = 0; i < targets.size(); ++i) {
        const TargetSpec& targetSpec = targets[i];
        // The physical target the region now covers: the one at the same position in the list
        // first, else any other (a deleted entry shifts the list), else a new one at the
        // region's centre for a region that was added.
        int found = -1;
        if (i < old.size() && inside(targetSpec.roi, old[i].restX, old[i].restY))
            found = static_cast<int>(i);
        for (size_t j = 0; found < 0 && j < old.size(); ++j) {
            if (!used[j] && inside(targetSpec.roi, old[j].restX, old[j].restY))
                found = static_cast<int>(j);
        }
        // Keeps the old rest point although it lies outside the new region, so measure reports
        // this target as outside rather than recentring it.
        if (found < 0 && i < old.size() && !used[i])
            found = static_cast<int>(i); // the region moved off its target: it stays lost
        Placed placed;
        placed.targetSpec = targetSpec;
        if (found >= 0) {
            used[static_cast<size_t>(found)] = true;
            placed.restX = old[static_cast<size_t>(found)].restX;
            placed.restY = old[static_cast<size_t>(found)].restY;
            placed.seed = old[static_cast<size_t>(found)].seed;
        } else {
            // A new target rests at the region's centre, e.g. left 100 and right 200 give 150.
            placed.restX = (targetSpec.roi.left + targetSpec.roi.right) / 2.0;
            placed.restY = (targetSpec.roi.top + targetSpec.roi.bottom) / 2.0;
            placed.seed = m_nextSeed++;
        }
        m_targets.push_back(placed);
    }
}

std::vector<Scene::Placed> Scene::snapshot() const
{
    // Returns a copy so callers can iterate without holding the mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_targets;
}

Scene::Position Scene::positionAt(const Placed& placed, double t)
{
    const int seed = placed.seed;
    // The period depends on the seed: seed 3 gives 40 + 7 * 3 = 61 s; the phase separates targets
    // further.
    const double period = 40.0 + 7.0 * (seed % 5);
    const double phase = seed * 1.7;
    const double w = 2.0 * PI / period;
    Position p{};
    p.bestX = DRIFT_X_MM * std::sin(w * t + phase);
    // y runs at 0.7 of x's frequency, so the two axes do not return together each period.
    p.bestY = DRIFT_Y_MM * std::sin(0.7 * w * t + phase * 1.3);
    // Slot of 1/25 s: t = 1.03 gives floor(25.75) = 25, the same slot noise() uses for a picture
    // at that t.
    const auto slot = static_cast<int64_t>(std::floor(t * 25.0));
    p.driftX = p.bestX + NOISE_MM * noise(seed, slot, 0);
    p.driftY = p.bestY + NOISE_MM * noise(seed, slot, 1);
    const TargetSpec& s = placed.targetSpec;
    // Zero when either size is not positive, which leaves the target at rest; e.g. 50 px over 10
    // mm is 5 px/mm, so a 0.3 mm drift moves it 1.5 px.
    const double pixelsPerMm =
        s.targetMm > 0 && s.targetPixels > 0 ? static_cast<double>(s.targetPixels) / s.targetMm : 0;
    p.x = placed.restX + p.driftX * pixelsPerMm;
    p.y = placed.restY + p.driftY * pixelsPerMm;
    return p;
}

void Scene::setStep(int index, double stepMm, double atSeconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stepIndex = index;
    m_stepMm = stepMm;
    m_stepAt = atSeconds;
}

std::vector<TargetReading> Scene::measure(double t, bool originBottomLeft) const
{
    std::vector<TargetReading> readings;
    int stepIndex;
    double stepMm;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The step applies only from m_stepAt on; -1 matches no reading index.
        stepIndex = t >= m_stepAt ? m_stepIndex : -1;
        stepMm = m_stepMm;
    }
    // The lock above is already released, as snapshot() takes the same non-recursive mutex.
    for (const Placed& placed : snapshot()) {
        TargetReading r;
        const TargetSpec& s = placed.targetSpec;
        if (s.targetMm <= 0 || s.targetPixels <= 0) {
            r.retcode = RET_BAD_PARAMETERS;
            // A reading is pushed for every target, even a failed one, so reading indices match
            // target indices.
            readings.push_back(r);
            continue;
        }
        const Position p = positionAt(placed, t);
        const double radius = s.targetPixels / 2.0;
        // The whole circle must lie in the region: at x = 150 with a 50 px target, left must be at
        // most 125 and right at least 175.
        if (p.x - radius < s.roi.left || p.x + radius > s.roi.right || p.y - radius < s.roi.top ||
            p.y + radius > s.roi.bottom) {
            r.retcode = RET_OUTSIDE_REGION;
            readings.push_back(r);
            continue;
        }
        const auto slot = static_cast<int64_t>(std::floor(t * 25.0));
        r.x = p.x;
        r.y = p.y;
        r.d = s.targetPixels + 0.2 * noise(placed.seed, slot, 2);
        r.s = 0.95 + 0.03 * noise(placed.seed, slot, 3);
        r.box.left = static_cast<int>(std::lround(p.x - radius));
        r.box.top = static_cast<int>(std::lround(p.y - radius));
        r.box.right = static_cast<int>(std::lround(p.x + radius));
        r.box.bottom = static_cast<int>(std::lround(p.y + radius));
        // Only the millimetre offsets change sign for a bottom-left origin; pixel positions and
        // the box stay top-left.
        const double ySign = originBottomLeft ? -1.0 : 1.0;
        r.offsetX = p.driftX;
        // readings.size() equals this target's index, because each target adds exactly one
        // reading; the step moves only the x offset.
        if (static_cast<int>(readings.size()) == stepIndex)
            r.offsetX += stepMm;
        r.offsetY = ySign * p.driftY;
        r.bestX = p.bestX;
        r.bestY = ySign * p.bestY;
        readings.push_back(r);
    }
    return readings;
}

std::shared_ptr<const std::vector<uint8_t>> Scene::background(int factor, int width,
                                                              int height) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cached by factor alone; the first call's width and height fix the pixels for that factor.
    auto& cached = m_backgrounds[factor];
    if (cached)
        return cached;
    // A concrete wall with a darker beam across and columns down it, lit from above.
    auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(width) * height * 3);
    // A column every fifth of the width, 1/40 of the width wide; the beam covers 42% to 50% of the
    // height.
    const int columnEvery = std::max(1, width / 5);
    const int columnWidth = std::max(1, width / 40);
    for (int y = 0; y < height; ++y) {
        const double fy = static_cast<double>(y) / height;
        const bool beam = fy > 0.42 && fy < 0.50;
        // Darkens by up to 30 towards the bottom: at fy = 0.45 inside the beam, 178 - 13 - 40 =
        // 125.
        const int base = 178 - static_cast<int>(30 * fy) - (beam ? 40 : 0);
        uint8_t* row = pixels->data() + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            const bool column = (x + columnEvery / 2) % columnEvery < columnWidth;
            // Adds a 0..4 texture; the darkest case 178 - 30 - 40 - 28 - 6 = 74 and the brightest
            // 182 stay within a byte.
            const int grey = base - (column ? 28 : 0) + ((x * 7 + y * 13) % 5);
            row[x * 3 + 0] = static_cast<uint8_t>(grey);
            row[x * 3 + 1] = static_cast<uint8_t>(grey - 2);
            row[x * 3 + 2] = static_cast<uint8_t>(grey - 6);
        }
    }
    cached = pixels;
    return cached;
}

void Scene::render(double t, int factor, Image& out) const
{
    // A factor below 1 counts as 1, and each side is at least one pixel.
    factor = std::max(1, factor);
    out.width = std::max(1, m_width / factor);
    out.height = std::max(1, m_height / factor);
    out.components = 3;
    const auto wall = background(factor, out.width, out.height);
    out.pixels.assign(wall->begin(), wall->end());

    const double f = factor;
    for (const Placed& placed : snapshot()) {
        const TargetSpec& s = placed.targetSpec;
        // The size is clamped for drawing only; measure uses the configured targetPixels.
        const int pixels = std::clamp(s.targetPixels, 4, 1000);
        const Position p = positionAt(placed, t);
        const double cx = p.x / f;
        const double cy = p.y / f;
        // Type 0 is a dark dot on a light plate; any other type is a light ring on a dark plate.
        const bool dot = s.type == 0;
        const uint8_t plate = dot ? 236 : 40;
        const uint8_t ink = dot ? 18 : 242;

        // The plate's half-width equals the target's full diameter, so the plate is twice as wide:
        // 50 px at factor 2 gives a 25 px circle on a 50 px plate.
        const double half = pixels / f;
        fillRect(out, static_cast<int>(std::lround(cx - half)),
                 static_cast<int>(std::lround(cy - half)), static_cast<int>(std::lround(cx + half)),
                 static_cast<int>(std::lround(cy + half)), plate);

        // Edge coverage from the distance to the circle gives sub-pixel movement a visible,
        // measurable effect even at a quarter of the size.
        const double outer = pixels / 2.0 / f;
        const double inner = dot ? 0.0 : outer * 0.55;
        // Scans one pixel beyond the circle on each side, clipped to the image.
        const int x0 = std::max(0, static_cast<int>(std::floor(cx - outer - 1)));
        const int x1 = std::min(out.width, static_cast<int>(std::ceil(cx + outer + 1)));
        const int y0 = std::max(0, static_cast<int>(std::floor(cy - outer - 1)));
        const int y1 = std::min(out.height, static_cast<int>(std::ceil(cy + outer + 1)));
        for (int y = y0; y < y1; ++y) {
            uint8_t* row = out.pixels.data() + static_cast<size_t>(y) * out.width * 3;
            const double dy = y + 0.5 - cy;
            for (int x = x0; x < x1; ++x) {
                const double dx = x + 0.5 - cx;
                const double distance = std::sqrt(dx * dx + dy * dy);
                // Coverage falls from 1 to 0 across one pixel at the rim, measured from the pixel
                // centre: radius 12.5 at distance 12.3 gives 0.7.
                double alpha = std::clamp(outer - distance + 0.5, 0.0, 1.0);
                if (inner > 0)
                    alpha -= std::clamp(inner - distance + 0.5, 0.0, 1.0);
                if (alpha <= 0)
                    continue;
                for (int c = 0; c < 3; ++c) {
                    const double under = row[x * 3 + c];
                    // Blends the ink over the pixel by coverage, rounding to the nearest value.
                    row[x * 3 + c] = static_cast<uint8_t>(under + (ink - under) * alpha + 0.5);
                }
            }
        }
    }
}

} // namespace camsim
