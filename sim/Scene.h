#pragma once

// The synthetic picture the simulated camera looks at: a concrete structure carrying the
// configured targets, each drifting slowly, and the measurement the camera makes of it.
// A target is a physical object: its rest position is fixed when the target first appears in
// the configuration, so moving a search region away from it makes the target lost.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/json.h>

namespace camsim {

constexpr int MAX_SCENE_TARGETS = 48;

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct TargetSpec {
    int type = 0; // 0: black dot on a white plate; anything else: white ring on a dark plate
    int targetMm = 0;
    int targetPixels = 0;
    double ddp = 0.0;
    Rect roi;
};

// Reads at most MAX_SCENE_TARGETS entries of a "targets" array; a member that is missing or
// of another kind reads as 0. Anything but an array gives no targets.
std::vector<TargetSpec> parseTargets(const Json::Value& targets);

enum TargetRetcode : int {
    RET_MEASURED = 0,
    RET_OUTSIDE_REGION = 1, // the circle is not wholly inside its search region: lost
    RET_BAD_PARAMETERS = 2  // "target_mm" or "target_pixels" not positive: lost
};

struct TargetReading {
    int retcode = RET_MEASURED;
    Rect box;                          // the found circle's box, full-resolution pixels
    double x = 0, y = 0, d = 0, s = 0; // centre, diameter in pixels, fit score 0..1
    double offsetX = 0, offsetY = 0;   // displacement from rest, mm, with noise
    double bestX = 0, bestY = 0;       // the same without noise
};

// "mjpeg_resolution" to the reduction per axis: "1/1" 1, "1/4" 2, "1/16" 4; other texts 1.
int zoomFactorFor(const std::string& resolution);

struct Image {
    int width = 0;
    int height = 0;
    int components = 3; // 3: RGB, 1: grey
    std::vector<uint8_t> pixels;
};

class Scene final {
public:
    Scene(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }

    // Takes a new target list; see the class comment for how rest positions are kept. With
    // placeAnew every target rests at the centre of its region (a camera that just started).
    void setTargets(const std::vector<TargetSpec>& targets, bool placeAnew = false);

    // The camera's reading of every target at t seconds. With originBottomLeft the y offsets
    // grow upwards ("coordinate_system" 1).
    std::vector<TargetReading> measure(double t, bool originBottomLeft) const;

    // From atSeconds on, target index moves stepMm further along x in every reading (a
    // structure that gave way); the picture is not changed. A negative index: no step.
    void setStep(int index, double stepMm, double atSeconds);

    // The picture at t seconds, reduced by factor (1, 2 or 4) per axis.
    void render(double t, int factor, Image& out) const;

private:
    struct Placed {
        TargetSpec targetSpec;
        double restX = 0;
        double restY = 0;
        int seed = 0; // fixes this target's drift phase
    };
    struct Position {
        double x, y;                         // centre, full-resolution pixels
        double driftX, driftY, bestX, bestY; // mm
    };

    std::vector<Placed> snapshot() const;
    static Position positionAt(const Placed& placed, double t);
    std::shared_ptr<const std::vector<uint8_t>> background(int factor, int width, int height) const;

    const int m_width;
    const int m_height;
    mutable std::mutex m_mutex;
    std::vector<Placed> m_targets;
    int m_nextSeed = 0;
    int m_stepIndex = -1; // guarded by m_mutex, with the two below
    double m_stepMm = 0;
    double m_stepAt = 0;
    mutable std::map<int, std::shared_ptr<const std::vector<uint8_t>>> m_backgrounds;
};

} // namespace camsim
