#pragma once

// Where the frame goes in the camera view: scaled to fit with its aspect ratio kept, centred,
// the free bands left black.

#include <cstdint>

struct PictureLayout {
    float scale = 1.0f; // client pixels per frame pixel
    int32_t width = 0;  // picture size in client pixels
    int32_t height = 0;
    int32_t originX = 0; // picture's top-left corner in the client area
    int32_t originY = 0;
};

inline PictureLayout fitPicture(int32_t frameWidth, int32_t frameHeight, int32_t clientWidth,
                                int32_t clientHeight)
{
    PictureLayout layout;
    if (frameWidth <= 0 || frameHeight <= 0 || clientWidth <= 0 || clientHeight <= 0)
        return layout;
    const float fw = static_cast<float>(frameWidth);
    const float fh = static_cast<float>(frameHeight);
    const float cw = static_cast<float>(clientWidth);
    const float ch = static_cast<float>(clientHeight);
    layout.scale = fw / fh >= cw / ch ? cw / fw : ch / fh;
    // Truncation can lose a row or column where the scale is not exact in float.
    layout.width = static_cast<int32_t>(layout.scale * fw);
    layout.height = static_cast<int32_t>(layout.scale * fh);
    layout.originX = (clientWidth - layout.width) / 2;
    layout.originY = (clientHeight - layout.height) / 2;
    return layout;
}
