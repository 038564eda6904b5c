#pragma once

// A packet decoder (envcodec) that hands complete packets back as values, for the simulator's
// own receiving ends and for small test clients.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace camsim {

struct ReceivedPacket {
    std::string json;             // the JSON text without its trailing NUL
    std::vector<uint8_t> payload; // empty unless the reader keeps payloads
};

class PacketReader final {
public:
    explicit PacketReader(uint32_t capacityBytes, bool keepPayload = false);
    PacketReader(const PacketReader&) = delete;
    PacketReader& operator=(const PacketReader&) = delete;

    // Decodes bytes; every packet they complete is appended to out, in order.
    void feed(const uint8_t* data, size_t count, std::vector<ReceivedPacket>& out);
    // Bytes fed since the last complete packet: past the capacity they can only be garbage
    // or a packet too large for this reader.
    size_t bytesSincePacket() const { return m_bytesSincePacket; }
    uint32_t capacity() const { return m_capacity; }
    void reset();

private:
    static void onPacket(const char* json, uint32_t jsonLen, const uint8_t* payload,
                         uint32_t payloadLen, void* user);

    std::vector<uint64_t> m_block; // uint64_t keeps the decoder context aligned
    uint32_t m_capacity;
    bool m_keepPayload;
    std::vector<ReceivedPacket>* m_out = nullptr;
    size_t m_bytesSincePacket = 0;
    bool m_completed = false;
};

} // namespace camsim
