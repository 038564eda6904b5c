/*
 * Wraps the envcodec C decoder. Its context lives in a vector of uint64_t, and packets arrive
 * through a static callback that finds the reader again from the user pointer. feed points that
 * callback at the caller's output vector only for the length of one call.
 */
#include "sim/PacketReader.h"

#include <algorithm>

#include "envcodec/envcodec.h"

namespace camsim {

PacketReader::PacketReader(uint32_t capacityBytes, bool keepPayload)
    : m_block((std::max<uint32_t>(capacityBytes, ENVCODEC_MIN_CAPACITY) + 7) / 8),
      m_capacity(std::max<uint32_t>(capacityBytes, ENVCODEC_MIN_CAPACITY)),
      m_keepPayload(keepPayload)
{
    reset();
}

void PacketReader::reset()
{
    envcodec_reset(m_block.data(), m_capacity);
    // The callback is registered again after every reset of the context.
    envcodec_set_callback(m_block.data(), &PacketReader::onPacket, this);
    m_bytesSincePacket = 0;
}

void PacketReader::onPacket(const char* json, uint32_t jsonLen, const uint8_t* payload,
                            uint32_t payloadLen, void* user)
{
    auto* self = static_cast<PacketReader*>(user);
    self->m_completed = true;
    // Outside feed m_out is null and the packet is dropped, though m_completed is still set.
    if (!self->m_out)
        return;
    ReceivedPacket packet;
    // jsonLen counts the trailing NUL, which is stripped; a length of zero gives an empty string.
    packet.json.assign(json, jsonLen > 0 ? jsonLen - 1 : 0);
    if (self->m_keepPayload && payload)
        packet.payload.assign(payload, payload + payloadLen);
    self->m_out->push_back(std::move(packet));
}

void PacketReader::feed(const uint8_t* data, size_t count, std::vector<ReceivedPacket>& out)
{
    m_out = &out;
    while (count > 0) {
        // Fed in pieces of at most 1 MiB so each length fits the uint32_t the decoder takes.
        const auto piece = static_cast<uint32_t>(std::min<size_t>(count, 1u << 20));
        m_completed = false;
        envcodec_feed(m_block.data(), data, piece);
        // Bytes after the last completed packet in this piece are not known; counting the
        // whole piece keeps the bound conservative.
        m_bytesSincePacket = m_completed ? 0 : m_bytesSincePacket + piece;
        data += piece;
        count -= piece;
    }
    m_out = nullptr;
}

} // namespace camsim
