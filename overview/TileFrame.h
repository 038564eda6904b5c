#pragma once

// A camera's frame drawn into its tile of the station overview, on the camera's video thread.
// The frame is decoded at the tile's size (the library's DCT scaling: a 1024 x 768 frame in a
// tile of a 1920 x 1080 window is decoded at half size) a band of rows at a time, and each row
// of the tile's picture is written once, straight from the band.

#include <cstdint>

#include "liveview/core/FrameDecoder.h"
#include "platform/ui/ViewSurface.h"

// Draws the frame the reader has open (opened for the surface's size) into the surface: the
// picture fitted with its aspect kept, centred, black around it, and presents it. Writes only
// what may differ from black in this picture or the canvas's earlier one. False, with the
// surface's picture as it was, when there is no window or the decoding fails; the reader is
// closed either way.
bool paintTileFrame(JpegFrameReader& reader, const DecodedFrame& frame, ViewSurface& surface);

// Opens bytes of JPEG data for the surface's size, with the library's fast inverse DCT (a
// picture this small shows no difference), and draws them as paintTileFrame does.
bool paintTileJpeg(JpegFrameReader& reader, const uint8_t* jpeg, int32_t bytes,
                   ViewSurface& surface);
