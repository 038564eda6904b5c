#pragma once

// Faults the simulated camera can produce on demand, each switched on and off by name, from
// the command line (--fault NAME) or through CameraSim::setFault while it runs.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camsim {

enum class Fault : uint32_t {
    AckOtherMethod, // "ack-other-method": acks and frames echo another method
    NonzeroCode,    // "nonzero-code": acks and frames carry code 1; a set is not applied
    LateAck,        // "late-ack": control acks leave 6 s after the request
    CloseMidPacket, // "close-mid-packet": half of the next packet, then the connection closes
    GarbageBetweenPackets, // "garbage-between-packets": junk (with a false magic) before each
                           // packet
    BadJson,               // "bad-json": the JSON text of every packet is cut short
    ImagePastPayload,      // "image-past-payload": image "offset" + "bytes" reach past the payload
    TimePath,              // "time-path": records carry the "time" "../x"
    OversizePacket,        // "oversize-packet": packets larger than the client's decoder for them
    WrongSource,           // "wrong-source": next record connection comes from 127.0.0.2
    VideoTruncated,        // "video-truncated": frames hold only the first half of their JPEG
    VideoCorrupt,          // "video-corrupt": frames hold damaged JPEG data
    VideoGrey,             // "video-grey": frames are one-component (grey-scale) JPEGs
    VideoHuge,             // "video-huge": frames of 4200 x 2200, past 4096 x 2160
    Silent,                // "silent": connections are accepted and made, nothing is ever sent
    Count
};

const char* faultName(Fault fault);
std::optional<Fault> faultFromName(std::string_view name);
std::vector<std::string> allFaultNames();

// A lock-free set of faults, read on every packet by the connection threads.
class FaultSet final {
public:
    bool has(Fault fault) const { return (m_bits.load() & bit(fault)) != 0; }
    void set(Fault fault, bool on)
    {
        if (on)
            m_bits.fetch_or(bit(fault));
        else
            m_bits.fetch_and(~bit(fault));
    }
    uint32_t bits() const { return m_bits.load(); }

private:
    static uint32_t bit(Fault fault) { return 1u << static_cast<uint32_t>(fault); }
    std::atomic<uint32_t> m_bits{0};
};

} // namespace camsim
