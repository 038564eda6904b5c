#pragma once

// JPEG images for the live view's tests and benchmarks, encoded with libjpeg in memory, and the
// camera's video message that carries one.

#include <cstdint>
#include <cstdio> // jpeglib.h needs FILE
#include <functional>
#include <vector>

#include <jpeglib.h>
#include <json/json.h>

namespace testjpeg {

struct Rgb {
    uint8_t r, g, b;
};

struct Options {
    J_COLOR_SPACE inputSpace = JCS_RGB; // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
    int quality = 95;
    bool fullChroma = false;  // 4:4:4 instead of the default 4:2:0
    bool progressive = false; // the library's standard progressive script
    int manyScans = 0;        // > 0: a grey progressive script of this many scans
};

// pixel(x, y) gives the colour of each pixel (for grey the red value, for CMYK r, g, b, 0).
std::vector<uint8_t> encode(int width, int height, const std::function<Rgb(int, int)>& pixel,
                            const Options& options = {});

inline std::vector<uint8_t> solid(int width, int height, Rgb colour, const Options& options = {})
{
    return encode(
        width, height, [colour](int, int) { return colour; }, options);
}

// Rewrites the size in the frame header (SOF) of jpeg; false when there is none.
bool patchSize(std::vector<uint8_t>& jpeg, int width, int height);

// The JSON of a "play_jpeg_video" frame message whose image is bytes long at offset in the
// payload.
inline Json::Value frameJson(uint32_t offset, uint32_t bytes, int zoomoutRate = 1)
{
    Json::Value json;
    json["method"] = "play_jpeg_video";
    json["code"] = 0;
    json["msg"] = "successed";
    json["time"] = "2024-05-06 07:08:09.010";
    json["image"]["zoomout_rate"] = zoomoutRate;
    json["image"]["offset"] = offset;
    json["image"]["bytes"] = bytes;
    return json;
}

} // namespace testjpeg
