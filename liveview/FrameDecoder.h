#pragma once

// Decoding of the live video's JPEG frames into one process-wide pixel buffer.

#include <cstddef>
#include <cstdint>

// Enough for 4096 x 2160 pixels of 3 bytes.
inline constexpr size_t FRAME_BUFFER_SIZE = 26542080;

// The frame decoded last: 3 bytes per pixel in the order blue, green, red, rows top to
// bottom, packed without padding. Allocated once for the process; used by the video thread.
extern uint8_t g_frameBuffer[FRAME_BUFFER_SIZE];

// Decodes size bytes of JPEG data into g_frameBuffer at full size and reports its width and
// height. False when an argument is missing or the frame cannot be decoded; the process goes
// on either way. Colour and grey-scale frames give 3 bytes per pixel; CMYK frames, frames
// larger than the buffer and progressive frames of more than 500 scans are refused, and a
// frame whose decoding runs past 200 ms is abandoned (one WRN line).
bool DecodeJpegFrame(const uint8_t* data, int32_t size, int32_t* width, int32_t* height);
