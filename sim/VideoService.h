#pragma once

// The video port: after {"method": "play_jpeg_video"} one frame packet per tick at the
// configured rate. Frames are made once per tick and shared by every connection; a reader
// that has not taken the previous frame when the next is due misses that frame, so memory
// per connection stays at one frame however slowly the client reads.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/SimContext.h"
#include "sim/SimSocket.h"

namespace camsim {

// What one frame depends on besides the time it is made.
struct FrameKey {
    int factor = 1;
    int quality = 80;
    uint32_t faultBits = 0;
    bool operator==(const FrameKey&) const = default;
};

class FrameSource final {
public:
    explicit FrameSource(SimContext& context);

    // The key for the current "video_cfg" and faults.
    FrameKey currentKey() const;
    // The frame packet (header, JSON, payload) due now for key: the one made last when it is
    // younger than half a frame period, else a new one. Null when it cannot be made.
    std::shared_ptr<const std::vector<uint8_t>> frame(const FrameKey& key);

private:
    std::vector<uint8_t> build(const FrameKey& key);

    SimContext& m_context;
    std::mutex m_mutex;
    FrameKey m_lastKey;
    std::chrono::steady_clock::time_point m_lastMade;
    std::shared_ptr<const std::vector<uint8_t>> m_last;
    uint64_t m_made = 0;
    std::vector<uint8_t> m_hugeJpeg; // made once: large, and the same every time
};

void serveVideo(SimContext& context, FrameSource& frames, Fd connection, const std::string& peer);

} // namespace camsim
