// The frame decoder on arbitrary bytes, whole and row by row for a small view: it must return,
// never write outside g_frameBuffer or its band and never end the process.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "liveview/core/FrameDecoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The library's warnings would flood the fuzzer's output. Only the variable is pointed
    // elsewhere: the fuzzer keeps the stream it took at start-up, and sanitizer reports go to
    // the descriptor directly.
    if (FILE* null = std::fopen("/dev/null", "w"))
        stderr = null;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int32_t width = 0;
    int32_t height = 0;
    if (DecodeJpegFrame(data, int32_t(size > 0x7fffffff ? 0x7fffffff : size), &width, &height)) {
        if (width <= 0 || height <= 0 ||
            size_t(width) * size_t(height) * FRAME_BYTES_PER_PIXEL > FRAME_BUFFER_SIZE)
            __builtin_trap();
    }

    // Row by row, as the camera view draws, for a view small enough to decode scaled down.
    static JpegFrameReader reader;
    DecodedFrame frame;
    if (reader.open(data, int32_t(size > 0x7fffffff ? 0x7fffffff : size), 160, 120, frame)) {
        volatile uint32_t sum = 0;
        for (int32_t y = 0; y < frame.decodedHeight; y += 1 + y % 3) {
            const uint32_t* row = reader.row(y);
            if (!row)
                break;
            sum = sum + row[0] + row[frame.decodedWidth - 1];
        }
        reader.close();
        if (reader.isOpen())
            __builtin_trap();
    }
    return 0;
}
