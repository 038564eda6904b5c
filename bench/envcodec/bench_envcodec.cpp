// The decoder's cost against the floor of copying the bytes once: an 8 MiB payload arriving in
// recv-sized pieces should cost about one memcpy of 8 MiB.

#include "envcodec/envcodec.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// 8 << 20 is 8388608 bytes, the same count the record's JSON announces in its "bytes" field.
constexpr size_t EIGHT_MIB = 8u << 20;
// The 8 MiB packet is fed in 10240-byte pieces, so one iteration makes about 820 envcodec_feed
// calls, the last one shorter.
constexpr size_t PIECE = 10240;

// Ignores the packet and only counts deliveries in the int64_t behind user; the benchmarks compare
// that count with their iteration count afterwards.
void countPacket(const char*, uint32_t, const uint8_t*, uint32_t, void* user)
{
    ++*static_cast<int64_t*>(user);
}

// The payload bytes are i * 31 cut to 8 bits, so they are not all one value. The buffer has room
// for header, JSON, its NUL and payload, and is then shrunk to the length envcodec_pack returns.
std::vector<uint8_t> packPacket(const std::string& json, size_t payloadLen)
{
    std::vector<uint8_t> payload(payloadLen);
    for (size_t i = 0; i < payloadLen; ++i)
        payload[i] = static_cast<uint8_t>(i * 31);
    std::vector<uint8_t> out(ENVCODEC_HEADER_SIZE + json.size() + 1 + payloadLen);
    out.resize(envcodec_pack(out.data(), static_cast<uint32_t>(out.size()), json.c_str(),
                             payload.data(), static_cast<uint32_t>(payloadLen)));
    return out;
}

void BM_FeedPacket8MiB(benchmark::State& state)
{
    const std::vector<uint8_t> packet =
        packPacket(R"({"method":"record","bytes":8388608})", EIGHT_MIB);
    // The decoder's context comes first, then room for one whole packet, because the payload
    // arrives in pieces but reaches the callback as one pointer.
    std::vector<uint8_t> block(ENVCODEC_CONTEXT_SIZE + packet.size());
    int64_t delivered = 0;
    for (auto _ : state) {
        // Every iteration starts from a freshly reset decoder, and the callback must be set again
        // after each reset.
        envcodec_reset(block.data(), static_cast<uint32_t>(block.size()));
        envcodec_set_callback(block.data(), countPacket, &delivered);
        for (size_t at = 0; at < packet.size(); at += PIECE) {
            const size_t n = std::min(PIECE, packet.size() - at);
            envcodec_feed(block.data(), packet.data() + at, static_cast<uint32_t>(n));
        }
        benchmark::ClobberMemory();
    }
    // A packet delivered more or less than once per iteration means the timing did not measure one
    // full decode, so the result is discarded.
    if (delivered != static_cast<int64_t>(state.iterations()))
        state.SkipWithError("packet not delivered once per iteration");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packet.size()));
}
BENCHMARK(BM_FeedPacket8MiB);

void BM_Memcpy8MiB(benchmark::State& state)
{
    std::vector<uint8_t> source(EIGHT_MIB, 0x5A);
    std::vector<uint8_t> target(EIGHT_MIB);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), EIGHT_MIB);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * EIGHT_MIB));
}
BENCHMARK(BM_Memcpy8MiB);

// Heartbeats on the record connection: about 300 bytes each, one recv per packet.
void BM_FeedHeartbeat300(benchmark::State& state)
{
    std::string json = R"({"method":"heartbeat","time":"2024-05-01 12:00:00.000","sn":")";
    // Pads the serial so that header, JSON and its NUL come to exactly 300 bytes; the 2 leaves
    // room for the closing quote and brace. The size is checked after the loop.
    json.append(300 - ENVCODEC_HEADER_SIZE - 1 - json.size() - 2, 'x');
    json += "\"}";
    const std::vector<uint8_t> packet = packPacket(json, 0);
    // The 8 MiB block is reset only once, and the decoder runs on across iterations; each feed
    // holds one complete packet and so delivers exactly one.
    std::vector<uint8_t> block(0x800000);
    envcodec_reset(block.data(), static_cast<uint32_t>(block.size()));
    int64_t delivered = 0;
    envcodec_set_callback(block.data(), countPacket, &delivered);
    for (auto _ : state)
        envcodec_feed(block.data(), packet.data(), static_cast<uint32_t>(packet.size()));
    if (delivered != static_cast<int64_t>(state.iterations()) || packet.size() != 300)
        state.SkipWithError("heartbeat packets not delivered");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packet.size()));
}
BENCHMARK(BM_FeedHeartbeat300);

} // namespace
