// Arbitrary bytes in arbitrary pieces. Input: byte 0 picks the block capacity, byte 1 seeds
// the piece sizes, the rest is the stream. Every delivered packet must lie inside the block and
// agree with its own header, and the packets delivered must not depend on how the stream was
// cut: the same stream fed whole must give the same sequence.

#include "envcodec/envcodec.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond))                                                                               \
            __builtin_trap();                                                                      \
    } while (0)

struct Seen {
    uint32_t jsonLen;
    uint32_t payloadLen;
    uint32_t crc;
    bool operator==(const Seen&) const = default;
};

struct Run {
    std::vector<uint8_t> block;
    std::vector<Seen> seen;
};

uint32_t le32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void checkPacket(Run& run, const char* json, uint32_t jsonLen, const uint8_t* payload,
                 uint32_t payloadLen)
{
    const uint8_t* begin = run.block.data() + ENVCODEC_CONTEXT_SIZE;
    const uint8_t* end = run.block.data() + run.block.size();
    const uint8_t* packet = envcodec_last_packet(run.block.data());
    const auto* j = reinterpret_cast<const uint8_t*>(json);

    CHECK(packet == begin);
    CHECK(jsonLen >= 1 && static_cast<size_t>(end - begin) >= ENVCODEC_HEADER_SIZE);
    CHECK(std::memcmp(packet, "ENV1", 4) == 0);
    CHECK(le32(packet + 16) == static_cast<uint32_t>(crc32(0L, packet, 16)));
    CHECK(le32(packet + 8) == jsonLen);
    CHECK(le32(packet + 12) == payloadLen);
    CHECK(j == packet + ENVCODEC_HEADER_SIZE + le32(packet + 4));
    CHECK(j >= begin && j + jsonLen == payload);
    CHECK(payload <= end && payloadLen <= static_cast<size_t>(end - payload));
    CHECK(json[jsonLen - 1] == '\0');

    uint32_t crc = static_cast<uint32_t>(crc32(0L, j, jsonLen));
    crc = static_cast<uint32_t>(crc32(crc, payload, payloadLen));
    run.seen.push_back({jsonLen, payloadLen, crc});
}

void onPacket(const char* json, uint32_t jsonLen, const uint8_t* payload, uint32_t payloadLen,
              void* user)
{
    checkPacket(*static_cast<Run*>(user), json, jsonLen, payload, payloadLen);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint32_t capacity = ENVCODEC_CONTEXT_SIZE + 8 + data[0] * 16u; // some below the minimum
    uint32_t rng = 0x9E3779B9u ^ (data[1] * 0x01000193u);
    const uint8_t* stream = data + 2;
    const size_t count = size - 2;

    // Reference: the stream in one feed.
    Run whole{std::vector<uint8_t>(capacity), {}};
    envcodec_reset(whole.block.data(), capacity);
    envcodec_set_callback(whole.block.data(), onPacket, &whole);
    envcodec_feed(whole.block.data(), stream, static_cast<uint32_t>(count));

    // The same stream in pieces, alternating between the push and the pull interface.
    Run cut{std::vector<uint8_t>(capacity), {}};
    envcodec_reset(cut.block.data(), capacity);
    envcodec_set_callback(cut.block.data(), onPacket, &cut);
    for (size_t at = 0; at < count;) {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        size_t piece = (rng & 0x100) ? 1 + (rng >> 20) % 64 : 1 + (rng >> 12) % 4096;
        if (piece > count - at)
            piece = count - at;
        if (rng & 1) {
            envcodec_feed(cut.block.data(), stream + at, static_cast<uint32_t>(piece));
            at += piece;
            continue;
        }
        uint32_t packets = 0, consumed = 0, discarded = 0, jsonLen = 0, payloadLen = 0, skipped = 0;
        const int held =
            envcodec_parse(cut.block.data(), stream + at, static_cast<uint32_t>(piece), &packets,
                           &consumed, &discarded, &jsonLen, &payloadLen, &skipped);
        CHECK(consumed <= piece && (consumed == piece || held));
        CHECK(static_cast<uint32_t>(held) == packets);
        if (held) {
            const uint8_t* packet = envcodec_last_packet(cut.block.data());
            CHECK(packet != nullptr);
            const uint8_t* json = packet + ENVCODEC_HEADER_SIZE + le32(packet + 4);
            checkPacket(cut, reinterpret_cast<const char*>(json), jsonLen, json + jsonLen,
                        payloadLen);
        }
        at += consumed;
    }
    CHECK(cut.seen == whole.seen);
    return 0;
}
