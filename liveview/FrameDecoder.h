#pragma once

// Decoding of the live video's JPEG frames into one process-wide pixel buffer, in the layout
// the camera view draws from directly (QImage::Format_RGB32 wraps it without a copy).

#include <cstddef>
#include <cstdint>

inline constexpr size_t FRAME_BYTES_PER_PIXEL = 4;

// Enough for 4096 x 2160 pixels of 4 bytes.
inline constexpr size_t FRAME_BUFFER_SIZE = size_t{4096} * 2160 * FRAME_BYTES_PER_PIXEL;

// The frame decoded last: 4 bytes per pixel in the order blue, green, red, 0xff, rows top to
// bottom, packed without padding. Allocated once for the process; used by the video thread.
extern uint8_t g_frameBuffer[FRAME_BUFFER_SIZE];

// A frame as decoded: its own size, which overlay coordinates refer to, and the size of the
// pixels in g_frameBuffer, smaller by a factor of 2, 4 or 8 when it was decoded scaled down.
struct DecodedFrame {
    int32_t width = 0;
    int32_t height = 0;
    int32_t decodedWidth = 0;
    int32_t decodedHeight = 0;
};

// Decodes size bytes of JPEG data into g_frameBuffer at full size and reports its width and
// height. False when an argument is missing or the frame cannot be decoded; the process goes
// on either way. Colour and grey-scale frames give 4 bytes per pixel; CMYK frames, frames
// larger than the buffer and progressive frames of more than 500 scans are refused, and a
// frame whose decoding runs past 200 ms is abandoned (one WRN line).
bool DecodeJpegFrame(const uint8_t* data, int32_t size, int32_t* width, int32_t* height);

// The same for a frame that is shown fitted into a view of viewWidth x viewHeight pixels: when
// the picture on screen is at most half the frame's size, the library's DCT scaling decodes it
// at the smallest of 1/2, 1/4 and 1/8 that still covers the picture. A view of no size decodes
// at full size.
bool DecodeJpegFrameForView(const uint8_t* data, int32_t size, int32_t viewWidth,
                            int32_t viewHeight, DecodedFrame& frame);

// The denominator (1, 2, 4 or 8) at which a frame of frameWidth x frameHeight is decoded for a
// view of viewWidth x viewHeight.
int32_t frameScaleDenominator(int32_t frameWidth, int32_t frameHeight, int32_t viewWidth,
                              int32_t viewHeight);
