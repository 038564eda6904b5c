// The frame packet handler on arbitrary packets. Input: two bytes of JSON length (little
// endian), the JSON text, then the payload. The live view is shown but has no camera view, so
// every check and the decoding run, nothing is drawn.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "liveview/VideoClient.h"
#include "runtime/RunState.h"

namespace {

MainFrameState s_state;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The field access messages and the library's warnings would flood the fuzzer's output;
    // "video.json" lands in the working directory.
    // Only the variable stderr is pointed elsewhere: the fuzzer keeps the stream it took at
    // start-up, and sanitizer reports go to the descriptor directly.
    std::freopen("/dev/null", "w", stdout);
    if (FILE* null = std::fopen("/dev/null", "w"))
        stderr = null;
    s_state.viewFlags = VIEW_VIDEO;
    g_mainFrame = &s_state;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    size_t jsonLen = size_t(data[0]) | size_t(data[1]) << 8;
    data += 2;
    size -= 2;
    if (jsonLen > size)
        jsonLen = size;
    // The decoder hands the text over with a trailing NUL, counted in its length.
    const std::string json(reinterpret_cast<const char*>(data), jsonLen);
    OnVideoPacket(json.c_str(), uint32_t(jsonLen + 1), data + jsonLen, uint32_t(size - jsonLen),
                  nullptr);
    return 0;
}
