#pragma once

// JPEG encoding from memory to memory with the libjpeg API.

#include <cstdint>
#include <vector>

#include "sim/Scene.h"

namespace camsim {

// Encodes image (RGB or grey) at quality 1..100 into out. False (out empty) on failure.
bool encodeJpeg(const Image& image, int quality, std::vector<uint8_t>& out);

// The one-component form of an RGB image.
Image toGrey(const Image& image);

} // namespace camsim

// Grows a JPEG file to at least minimumBytes by inserting comment (COM) segments right after
// its start-of-image marker; decoders skip them, so the picture is unchanged. False, and out
// untouched, when jpeg does not start with a start-of-image marker.
bool padJpeg(std::vector<uint8_t>& jpeg, size_t minimumBytes);
