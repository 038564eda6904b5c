/*
 * Tests the envcodec packet format and its streaming decoder through the C interface. Packets come
 * from envcodec_pack or from rawPacket, which writes any header values with a valid CRC; the
 * 20-byte header holds the magic, jsonPos, jsonLen, payloadLen and a CRC-32 of its first 16 bytes,
 * little-endian. Decoder owns the block the decoder works in; its first ENVCODEC_CONTEXT_SIZE
 * bytes are the context, and every packet reaching the callback is checked to lie after it and
 * recorded. Tests feed streams in many piece sizes, with garbage and unusable packets, and compare
 * what was recorded; others use envcodec_parse and the in-place payload receive.
 */
#include "envcodec/envcodec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the least significant byte first; out must already be at least at + 4 bytes long.
void putLe32(Bytes& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A packet with any header values, a correct CRC and the given bytes after the header.
Bytes rawPacket(uint32_t jsonPos, uint32_t jsonLen, uint32_t payloadLen, const Bytes& body = {})
{
    // Magic at 0, jsonPos at 4, jsonLen at 8, payloadLen at 12, CRC at 16; the CRC is taken after
    // the lengths are written, so the header passes the CRC check whatever they claim.
    Bytes out(ENVCODEC_HEADER_SIZE);
    std::memcpy(out.data(), "ENV1", 4);
    putLe32(out, 4, jsonPos);
    putLe32(out, 8, jsonLen);
    putLe32(out, 12, payloadLen);
    putLe32(out, 16, static_cast<uint32_t>(crc32(0L, out.data(), 16)));
    // The body is not checked against the header, so it may be shorter or longer than the lengths
    // claim.
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes pack(const std::string& json, const Bytes& payload = {})
{
    // Exactly header, JSON, its NUL and payload; the check requires envcodec_pack to return that
    // byte count.
    Bytes out(ENVCODEC_HEADER_SIZE + json.size() + 1 + payload.size());
    const uint32_t n = envcodec_pack(out.data(), static_cast<uint32_t>(out.size()), json.c_str(),
                                     payload.empty() ? nullptr : payload.data(),
                                     static_cast<uint32_t>(payload.size()));
    EXPECT_EQ(n, out.size());
    return out;
}

Bytes concat(std::initializer_list<Bytes> fields)
{
    Bytes out;
    for (const Bytes& p : fields)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A packet as the callback saw it, with the JSON's NUL removed; the defaulted == lets whole
// vectors of them be compared.
struct Delivered {
    std::string json;
    Bytes payload;
    bool operator==(const Delivered&) const = default;
};

// A decoder block plus a callback that checks every delivered packet against the block.
class Decoder {
public:
    // The block is reset before the callback is set, and this object is passed as the user pointer
    // so onPacket can record into it.
    explicit Decoder(uint32_t capacity) : m_block(capacity)
    {
        envcodec_reset(m_block.data(), capacity);
        envcodec_set_callback(m_block.data(), &Decoder::onPacket, this);
    }

    // Calls envcodec_feed with piece bytes at a time, the last call taking what is left; piece
    // must be at least 1.
    void feed(const Bytes& bytes, size_t piece)
    {
        for (size_t at = 0; at < bytes.size(); at += piece) {
            const size_t n = std::min(piece, bytes.size() - at);
            envcodec_feed(ctx(), bytes.data() + at, static_cast<uint32_t>(n));
        }
    }
    // An empty input gets piece 1 only so the loop runs zero times; otherwise everything goes in
    // one call.
    void feed(const Bytes& bytes) { feed(bytes, bytes.empty() ? 1 : bytes.size()); }

    void* ctx() { return m_block.data(); }
    const uint8_t* begin() const { return m_block.data(); }
    const uint8_t* end() const { return m_block.data() + m_block.size(); }

    std::vector<Delivered> packets;
    int feedsSeen = 0;

private:
    // Checks that the JSON lies after the context, the payload ends inside the block and follows
    // the JSON directly, and the JSON ends with its NUL. The ASSERT returns before jsonLen - 1
    // could wrap when jsonLen is 0.
    static void onPacket(const char* json, uint32_t jsonLen, const uint8_t* payload,
                         uint32_t payloadLen, void* user)
    {
        auto* self = static_cast<Decoder*>(user);
        const auto* j = reinterpret_cast<const uint8_t*>(json);
        EXPECT_GE(j, self->begin() + ENVCODEC_CONTEXT_SIZE);
        EXPECT_LE(payload + payloadLen, self->end());
        EXPECT_EQ(j + jsonLen, payload);
        ASSERT_GE(jsonLen, 1u);
        EXPECT_EQ(json[jsonLen - 1], '\0');

        // The packet the decoder holds must be this one: its header's payloadLen, at offset 12,
        // must match.
        const uint8_t* packet = envcodec_last_packet(self->ctx());
        EXPECT_NE(packet, nullptr);
        uint32_t headerPayloadLen = 0;
        std::memcpy(&headerPayloadLen, packet + 12, 4);
        EXPECT_EQ(headerPayloadLen, payloadLen);

        self->packets.push_back(
            {std::string(json, jsonLen - 1), Bytes(payload, payload + payloadLen)});
    }

    Bytes m_block;
};

// Same n and seed always give the same bytes, so expected payloads can be built again.
Bytes pattern(size_t n, uint32_t seed)
{
    Bytes out(n);
    std::mt19937 rng(seed);
    for (auto& b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

// An empty payload, a payload holding a NUL and the magic's first letters, and a 300-byte one.
const std::vector<Delivered> THREE = {
    {R"({"method":"heartbeat"})", {}},
    {R"({"method":"record","bytes":7})", {1, 2, 3, 0, 'E', 'N', 'V'}},
    {"{}", pattern(300, 1)},
};

Bytes threePackets()
{
    Bytes out;
    for (const Delivered& d : THREE) {
        const Bytes p = pack(d.json, d.payload);
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST(EnvCodecPack, WritesHeaderJsonAndPayload)
{
    const Bytes payload = {9, 8, 7};
    const Bytes p = pack("{\"a\":1}", payload);
    // 20 header bytes, 7 JSON characters plus NUL, 3 payload bytes.
    ASSERT_EQ(p.size(), 20u + 8u + 3u);
    EXPECT_EQ(std::memcmp(p.data(), "ENV1", 4), 0);
    // jsonPos 0 puts the JSON right after the header.
    EXPECT_EQ(p[4] | p[5] | p[6] | p[7], 0); // jsonPos
    EXPECT_EQ(p[8], 8);                      // jsonLen counts the NUL
    EXPECT_EQ(p[12], 3);                     // payloadLen
    const uint32_t crc = static_cast<uint32_t>(crc32(0L, p.data(), 16));
    // The CRC is stored least significant byte first.
    EXPECT_EQ(p[16] | p[17] << 8 | p[18] << 16 | static_cast<uint32_t>(p[19]) << 24, crc);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data() + 20)), "{\"a\":1}");
    EXPECT_EQ(Bytes(p.end() - 3, p.end()), payload);
}

TEST(EnvCodecPack, RefusesWhatDoesNotFit)
{
    Bytes out(64, 0xAA);
    // 43 characters + NUL + 20 header = 64, so the 64-byte buffer fits exactly and 63 bytes are
    // refused.
    const std::string json(64 - 20 - 1, 'x');
    EXPECT_EQ(envcodec_pack(out.data(), 64, json.c_str(), nullptr, 0), 64u);
    EXPECT_EQ(envcodec_pack(out.data(), 63, json.c_str(), nullptr, 0), 0u);
    // 20 + 3 + 0xFFFFFFFF wraps in 32 bits; pack must refuse it, not see a small size.
    EXPECT_EQ(envcodec_pack(out.data(), 64, "{}", out.data(), 0xFFFFFFFFu), 0u); // no wrap
    EXPECT_EQ(envcodec_pack(out.data(), 64, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(envcodec_pack(out.data(), 64, "{}", nullptr, 3), 0u);
}

TEST(EnvCodecDecode, EveryTwoPieceSplitDeliversEachPacketOnce)
{
    const Bytes stream = threePackets();
    // cut runs from 0 to the full size, so each side in turn is empty.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        Decoder d(4096);
        d.feed(Bytes(stream.begin(), stream.begin() + cut));
        d.feed(Bytes(stream.begin() + cut, stream.end()));
        ASSERT_EQ(d.packets, THREE) << "cut at " << cut;
    }
}

TEST(EnvCodecDecode, ByteByByteAndAllInOneFeed)
{
    const Bytes stream = threePackets();
    // 19, 20 and 21 end a piece just before, at and just after the header's end.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{19}, size_t{20}, size_t{21}, stream.size()}) {
        Decoder d(4096);
        d.feed(stream, piece);
        EXPECT_EQ(d.packets, THREE) << "piece " << piece;
    }
}

TEST(EnvCodecDecode, ManyPacketsInOneFeedArriveInOrder)
{
    Bytes stream;
    std::vector<Delivered> expected;
    for (int i = 0; i < 200; ++i) {
        // Payload lengths cycle through 0 to 6, so empty payloads are among them.
        Delivered p{"{\"n\":" + std::to_string(i) + "}", pattern(i % 7, i)};
        const Bytes b = pack(p.json, p.payload);
        stream.insert(stream.end(), b.begin(), b.end());
        expected.push_back(p);
    }
    Decoder d(4096);
    d.feed(stream);
    EXPECT_EQ(d.packets, expected);
}

TEST(EnvCodecDecode, PacketWithJsonPosGap)
{
    const std::string json = "{\"k\":2}";
    // jsonPos 3 leaves three filler bytes before the JSON; the 13-byte body is fed 2 bytes at a
    // time.
    Bytes body = {0xEE, 0xEE, 0xEE};
    body.insert(body.end(), json.begin(), json.end());
    body.push_back(0);
    body.insert(body.end(), {5, 6});
    Decoder d(256);
    d.feed(rawPacket(3, static_cast<uint32_t>(json.size() + 1), 2, body), 2);
    ASSERT_EQ(d.packets.size(), 1u);
    EXPECT_EQ(d.packets[0], (Delivered{json, {5, 6}}));
}

// Garbage in front of and between packets, in many shapes, never costs a valid packet.
TEST(EnvCodecDecode, ResynchronisesAfterGarbage)
{
    const Bytes good = pack("{\"ok\":1}", {1, 2});
    Bytes badCrc = pack("{\"bad\":1}");
    // Flips a bit in the CRC field, so this header fails its check.
    badCrc[17] ^= 0x40;
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"random", pattern(1000, 7)},
        {"lone E", {'E'}},
        {"many E", Bytes(50, 'E')},
        {"magic prefix", {'E', 'N', 'V'}},
        {"magic only", {'E', 'N', 'V', '1'}},
        {"magic and part of a header", {'E', 'N', 'V', '1', 0, 0, 0, 0, 1, 0}},
        {"header cut short", Bytes(good.begin(), good.begin() + 19)},
        {"header with bad crc", badCrc},
    };
    for (const auto& [name, garbage] : cases) {
        for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
            Decoder d(4096);
            d.feed(concat({garbage, good, garbage, good}), piece);
            ASSERT_EQ(d.packets.size(), 2u) << name << ", piece " << piece;
            EXPECT_EQ(d.packets.back(), (Delivered{"{\"ok\":1}", {1, 2}})) << name;
        }
    }
}

// A truncated packet swallows the bytes it claims; the decoder then finds the next header.
TEST(EnvCodecDecode, TruncatedPacketConsumesWhatItClaims)
{
    const Bytes good = pack("{\"ok\":1}");
    Decoder d(4096);
    // good is 29 bytes (20 header, 8 JSON characters, NUL); the first 25 leave 4 JSON bytes owed.
    d.feed(concat({Bytes(good.begin(), good.begin() + 25), good, good}));
    // The second packet's first 4 bytes complete the truncated one, whose JSON then has no
    // NUL at its end, so it is dropped; the rest of the second one is garbage; the third lives.
    EXPECT_EQ(d.packets.size(), 1u);
}

// Randomised: valid packets with garbage between them, in random pieces.
TEST(EnvCodecDecode, RandomGarbageAndPiecesNeverLosePackets)
{
    std::mt19937 rng(42);
    for (int round = 0; round < 50; ++round) {
        Bytes stream;
        std::vector<Delivered> expected;
        for (int i = 0; i < 20; ++i) {
            // 0 to 63 random bytes, a third of the time ending in a bare magic right before a real
            // header, so a failed header must still give up the packet starting inside it.
            Bytes garbage = pattern(rng() % 64, rng());
            if (rng() % 3 == 0)
                garbage.insert(garbage.end(), {'E', 'N', 'V', '1'});
            stream.insert(stream.end(), garbage.begin(), garbage.end());
            Delivered p{"{\"i\":" + std::to_string(i) + "}", pattern(rng() % 200, rng())};
            const Bytes b = pack(p.json, p.payload);
            stream.insert(stream.end(), b.begin(), b.end());
            expected.push_back(p);
        }
        Decoder d(4096);
        for (size_t at = 0; at < stream.size();) {
            // Pieces of 1 to 300 bytes.
            const size_t n = std::min<size_t>(1 + rng() % 300, stream.size() - at);
            envcodec_feed(d.ctx(), stream.data() + at, static_cast<uint32_t>(n));
            at += n;
        }
        ASSERT_EQ(d.packets, expected) << "round " << round;
    }
}

struct SkipCase {
    const char* name;
    Bytes packet;
};

// Packets that are skipped whole: no callback, all their bytes discarded, the next one lives.
TEST(EnvCodecDecode, SkipsUnusablePacketsWhole)
{
    constexpr uint32_t capacity = 1024;
    // The bytes of the block after the context; the largest packet the decoder keeps.
    constexpr uint32_t room = capacity - ENVCODEC_CONTEXT_SIZE;
    Bytes fits = pack(std::string(room - 20 - 1, 'a'));
    ASSERT_EQ(fits.size(), room);

    // An oversize packet whose body is a valid packet: resynchronising into it would be wrong.
    const Bytes inner = pack("{\"inner\":1}");
    Bytes oversizeBody = inner;
    // With the 2-byte JSON before it, the body is room - 20 + 1 bytes, one more than fits.
    oversizeBody.resize(room - 20 + 1 - 2, 0);
    Bytes noNulJson = {'{', '}', 'x'};
    const std::vector<SkipCase> cases = {
        {"oversize by one", rawPacket(0, 1, room - 20, Bytes(room - 20 + 1, 0))},
        {"oversize, packet inside",
         rawPacket(0, 2, room - 20 + 1 - 2, concat({{'{', 0}, oversizeBody}))},
        {"jsonLen 0", rawPacket(0, 0, 5, {'a', 'b', 'c', 'd', 'e'})},
        {"jsonLen 0, nothing else", rawPacket(0, 0, 0)},
        {"json without NUL", rawPacket(0, 3, 2, concat({noNulJson, {0, 0}}))},
        {"json without NUL, no payload", rawPacket(1, 3, 0, concat({{0}, noNulJson}))},
    };
    const Bytes good = pack("{\"next\":1}");
    for (const SkipCase& c : cases) {
        for (size_t piece : {size_t{1}, size_t{13}, size_t{10240}}) {
            Decoder d(capacity);
            d.feed(concat({c.packet, good}), piece);
            ASSERT_EQ(d.packets.size(), 1u) << c.name << ", piece " << piece;
            EXPECT_EQ(d.packets[0].json, "{\"next\":1}") << c.name;
        }
        // The pull interface reports the skip and the discarded bytes.
        Bytes block(capacity);
        envcodec_reset(block.data(), capacity);
        // Outputs start at 9 so the test sees envcodec_parse set them to 0.
        uint32_t packets = 9, consumed = 0, discarded = 0, jsonLen = 9, payloadLen = 9, skipped = 0;
        EXPECT_EQ(envcodec_parse(block.data(), c.packet.data(),
                                 static_cast<uint32_t>(c.packet.size()), &packets, &consumed,
                                 &discarded, &jsonLen, &payloadLen, &skipped),
                  0)
            << c.name;
        EXPECT_EQ(packets, 0u);
        EXPECT_EQ(consumed, c.packet.size());
        EXPECT_EQ(discarded, c.packet.size()) << c.name;
        EXPECT_EQ(skipped, 1u) << c.name;
        EXPECT_EQ(jsonLen, 0u);
        EXPECT_EQ(payloadLen, 0u);
    }
    // room bytes, the boundary next to the oversize-by-one case.
    Decoder exact(capacity);
    exact.feed(fits, 100);
    EXPECT_EQ(exact.packets.size(), 1u) << "a packet that fills the block exactly is kept";
}

// Lengths that wrap in 32 bits: the decoder must count the true 64-bit length off, so a valid
// packet right behind such a header is part of the skipped bytes, not a packet.
TEST(EnvCodecDecode, HeaderLengthsBeyondFourGiBAreSkippedIn64Bits)
{
    struct Case {
        uint32_t jsonPos, jsonLen, payloadLen;
    };
    for (const Case& c :
         {Case{0xFFFFFFF0u, 0x20u, 0}, Case{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        // 0xFFFFFFF0 + 0x20 is 0x100000010 in 64 bits but 0x10 in 32 bits; the second case claims
        // 0x2FFFFFFFD bytes.
        const uint64_t claimed = uint64_t{c.jsonPos} + c.jsonLen + c.payloadLen;
        const Bytes good = pack("{\"after\":1}");
        Decoder d(4096);
        d.feed(concat({rawPacket(c.jsonPos, c.jsonLen, c.payloadLen), good}));
        EXPECT_TRUE(d.packets.empty());

        // The good packet already counts toward the skipped bytes; 1 MiB pieces of zeros finish
        // the skip exactly, so the next good packet is delivered.
        uint64_t remaining = claimed - good.size();
        const Bytes zeros(1 << 20, 0);
        while (remaining != 0) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(zeros.size(), remaining));
            envcodec_feed(d.ctx(), zeros.data(), n);
            remaining -= n;
        }
        d.feed(good);
        ASSERT_EQ(d.packets.size(), 1u);
        EXPECT_EQ(d.packets[0].json, "{\"after\":1}");
    }
}

// The record server's decoder: one packet as large as the 8 MiB block allows, in recv pieces.
TEST(EnvCodecDecode, LargestPacketOfAnEightMiBDecoderInTenKiBPieces)
{
    // 0x800000 bytes is 8 MiB.
    constexpr uint32_t capacity = 0x800000;
    const std::string json = "{\"method\":\"record\"}";
    // Sized so header, JSON, NUL and payload fill room exactly.
    const Bytes payload = pattern(capacity - ENVCODEC_CONTEXT_SIZE - 20 - json.size() - 1, 3);
    const Bytes packet = pack(json, payload);
    ASSERT_EQ(packet.size(), capacity - ENVCODEC_CONTEXT_SIZE);

    Decoder d(capacity);
    size_t at = 0;
    // The loop leaves 1 to 10240 bytes for the last call, and nothing is delivered before it.
    for (; at + 10240 < packet.size(); at += 10240) {
        envcodec_feed(d.ctx(), packet.data() + at, 10240);
        ASSERT_TRUE(d.packets.empty());
    }
    envcodec_feed(d.ctx(), packet.data() + at, static_cast<uint32_t>(packet.size() - at));
    ASSERT_EQ(d.packets.size(), 1u);
    EXPECT_EQ(d.packets[0].json, json);
    EXPECT_TRUE(d.packets[0].payload == payload);

    // One payload byte more no longer fits: skipped, and the decoder goes on.
    const Bytes tooBig = pack(json, pattern(payload.size() + 1, 4));
    d.feed(concat({tooBig, pack("{}")}), 10240);
    ASSERT_EQ(d.packets.size(), 2u);
    EXPECT_EQ(d.packets[1].json, "{}");
}

// The control channel's way: parse until a packet is held, then read it from byte 32.
TEST(EnvCodecParse, HoldsOnePacketAndLeavesTheRest)
{
    const Bytes first = pack("{\"method\":\"a\"}", {7, 7});
    const Bytes second = pack("{\"method\":\"b\"}");
    const Bytes stream = concat({Bytes{'x', 'y'}, first, second});

    Bytes block(4096);
    envcodec_reset(block.data(), 4096);
    EXPECT_EQ(envcodec_last_packet(block.data()), nullptr);

    uint32_t packets = 0, consumed = 0, discarded = 0, jsonLen = 0, payloadLen = 0, skipped = 0;
    // Returns 1 once a packet is held: consumed covers the 2 garbage bytes and the first packet,
    // leaving the second for the caller.
    ASSERT_EQ(envcodec_parse(block.data(), stream.data(), static_cast<uint32_t>(stream.size()),
                             &packets, &consumed, &discarded, &jsonLen, &payloadLen, &skipped),
              1);
    EXPECT_EQ(packets, 1u);
    EXPECT_EQ(consumed, 2 + first.size());
    EXPECT_EQ(discarded, 2u);
    // 14 characters plus the NUL.
    EXPECT_EQ(jsonLen, 15u);
    EXPECT_EQ(payloadLen, 2u);
    EXPECT_EQ(skipped, 0u);

    const uint8_t* viaAccessor = envcodec_last_packet(block.data());
    const uint8_t* atByte32 = nullptr;
    // The held packet's pointer is also stored in the block at ENVCODEC_LAST_PACKET_OFFSET and
    // must equal the accessor's.
    std::memcpy(&atByte32, block.data() + ENVCODEC_LAST_PACKET_OFFSET, sizeof atByte32);
    ASSERT_NE(viaAccessor, nullptr);
    EXPECT_EQ(viaAccessor, atByte32);
    uint32_t pos = 0, len = 0;
    std::memcpy(&pos, viaAccessor + 4, 4);
    std::memcpy(&len, viaAccessor + 8, 4);
    // The JSON starts at header end + jsonPos and is read without its NUL.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(viaAccessor + 20 + pos), len - 1),
              "{\"method\":\"a\"}");

    // The rest completes the second packet; a further byte of a new packet withdraws it.
    const uint8_t* rest = stream.data() + consumed;
    // Every output pointer may be null.
    ASSERT_EQ(envcodec_parse(block.data(), rest, static_cast<uint32_t>(second.size()), nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr),
              1);
    const uint8_t* e = reinterpret_cast<const uint8_t*>("E");
    // A byte that starts a new magic ends the held packet: parse returns 0 and last_packet becomes
    // null.
    EXPECT_EQ(
        envcodec_parse(block.data(), e, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        0);
    EXPECT_EQ(envcodec_last_packet(block.data()), nullptr);
}

TEST(EnvCodecDecode, ResetForgetsAHalfPacketAndTinyBlocksDiscard)
{
    const Bytes p = pack("{\"r\":1}");
    Decoder d(512);
    d.feed(Bytes(p.begin(), p.begin() + 10));
    // The reset drops the 10 bytes already taken, so the whole packet fed next parses from its
    // start; with no callback set, it is reported through parse's return value.
    envcodec_reset(d.ctx(), 512);
    envcodec_set_callback(d.ctx(), nullptr, nullptr);
    uint32_t consumed = 0;
    EXPECT_EQ(envcodec_parse(d.ctx(), p.data(), static_cast<uint32_t>(p.size()), nullptr, &consumed,
                             nullptr, nullptr, nullptr, nullptr),
              1);

    // A block one byte below ENVCODEC_MIN_CAPACITY holds nothing, so every byte is discarded.
    Bytes tiny(ENVCODEC_MIN_CAPACITY - 1);
    envcodec_reset(tiny.data(), static_cast<uint32_t>(tiny.size()));
    uint32_t discarded = 0;
    EXPECT_EQ(envcodec_parse(tiny.data(), p.data(), static_cast<uint32_t>(p.size()), nullptr,
                             nullptr, &discarded, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(discarded, p.size());
}

TEST(EnvCodecDecode, MidPacketFollowsEveryStateOfTheDecoder)
{
    const Bytes p = pack("{\"r\":1}", pattern(40, 3));
    // 20 + 3 + 600 = 623 bytes, more than the 512-byte block.
    Bytes big = pack("{}", pattern(600, 4)); // larger than the block: skipped whole
    struct Case {
        const char* what;
        Bytes fed;
        int mid;
    };
    // mid is 1 once any byte of a possible packet is taken, a magic prefix or a packet being
    // skipped included; 0 before that, after garbage without a magic, and after a whole or wholly
    // skipped packet.
    const std::vector<Case> cases = {
        {"nothing", {}, 0},
        {"garbage without a magic", {'x', 'y', 'z'}, 0},
        {"two bytes of a magic", {'E', 'N'}, 1},
        {"header only", Bytes(p.begin(), p.begin() + ENVCODEC_HEADER_SIZE), 1},
        {"all but one byte", Bytes(p.begin(), p.end() - 1), 1},
        {"whole packet", p, 0},
        {"start of a packet too large", Bytes(big.begin(), big.begin() + 100), 1},
        {"whole packet too large", big, 0},
    };
    for (const Case& c : cases) {
        Decoder d(512);
        if (!c.fed.empty())
            d.feed(c.fed);
        EXPECT_EQ(envcodec_mid_packet(d.ctx()), c.mid) << c.what;
    }
    // A null context gives 0.
    EXPECT_EQ(envcodec_mid_packet(nullptr), 0);
}

} // namespace

namespace {

// Receives stream as the record server does: a payload's bytes straight into the place the
// decoder offers, everything else fed, at most piece bytes a time. Returns the bytes that went
// straight in.
size_t receiveDirect(Decoder& d, const Bytes& stream, size_t piece)
{
    size_t direct = 0;
    for (size_t at = 0; at < stream.size();) {
        uint32_t room = 0;
        // Space is offered only inside a payload; up to room bytes are copied there and reported
        // with envcodec_payload_received, otherwise room is 0 and the bytes are fed.
        uint8_t* space = envcodec_payload_space(d.ctx(), &room);
        size_t n = std::min(piece, stream.size() - at);
        if (space) {
            EXPECT_GT(room, 0u);
            n = std::min<size_t>(n, room);
            std::memcpy(space, stream.data() + at, n);
            envcodec_payload_received(d.ctx(), static_cast<uint32_t>(n));
            direct += n;
        } else {
            EXPECT_EQ(room, 0u);
            envcodec_feed(d.ctx(), stream.data() + at, static_cast<uint32_t>(n));
        }
        at += n;
    }
    return direct;
}

} // namespace

// Payload bytes received straight into the decoder's block give the packets feeding gives;
// headers, JSON, skipped packets and garbage always go through the decoder's checks.
TEST(EnvCodecDecode, PayloadReceivedInPlaceMatchesFeeding)
{
    const Bytes tooLarge = pack("{}", pattern(5000, 2)); // skipped by a 4 KiB decoder
    // The garbage ends in a magic prefix right before the next packet's magic.
    const Bytes stream = concat({threePackets(), tooLarge, Bytes{'x', 'E', 'N'}, threePackets()});
    size_t payloadBytes = 0;
    for (const Delivered& p : THREE)
        payloadBytes += 2 * p.payload.size();
    for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, stream.size()}) {
        SCOPED_TRACE(piece);
        Decoder d(4096);
        // A piece fed across the end of a JSON takes the payload's first bytes with it.
        const size_t direct = receiveDirect(d, stream, piece);
        // With 1-byte pieces no fed piece can reach past the JSON, so every payload byte goes
        // straight in.
        if (piece == 1)
            EXPECT_EQ(direct, payloadBytes);
        else
            EXPECT_LE(direct, payloadBytes);
        std::vector<Delivered> twice = THREE;
        twice.insert(twice.end(), THREE.begin(), THREE.end());
        EXPECT_EQ(d.packets, twice);
    }
}

TEST(EnvCodecDecode, PayloadSpaceOnlyInsideAPayload)
{
    Decoder d(4096);
    uint32_t room = 99;
    EXPECT_EQ(envcodec_payload_space(d.ctx(), &room), nullptr); // between packets
    EXPECT_EQ(room, 0u);
    EXPECT_EQ(envcodec_payload_space(nullptr, &room), nullptr);
    EXPECT_EQ(envcodec_payload_space(d.ctx(), nullptr), nullptr);

    const Bytes packet = pack("{\"a\":1}", {1, 2, 3, 4});
    // 20 header bytes and 4 of the 8 JSON bytes.
    d.feed(Bytes(packet.begin(), packet.begin() + 24)); // inside the JSON
    EXPECT_EQ(envcodec_payload_space(d.ctx(), &room), nullptr);
    envcodec_payload_received(d.ctx(), 3); // ignored outside a payload
    // Through the JSON's NUL, leaving only the 4 payload bytes.
    d.feed(Bytes(packet.begin() + 24, packet.end() - 4));
    uint8_t* space = envcodec_payload_space(d.ctx(), &room);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(room, 4u);
    std::memcpy(space, packet.data() + packet.size() - 4, 4);
    // Only 4 of the 100 count, which completes the packet.
    envcodec_payload_received(d.ctx(), 100); // no more than the room counts
    ASSERT_EQ(d.packets.size(), 1u);
    EXPECT_EQ(d.packets[0].payload, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(envcodec_mid_packet(d.ctx()), 0);
    // Between packets again, the whole packet is fed and delivered.
    d.feed(packet);
    EXPECT_EQ(d.packets.size(), 2u);
}

// A receiver that takes no more than envcodec_bytes_before_payload into its own buffer never
// takes a payload byte with it: the count runs down through the header and the JSON, is 0
// inside the payload, and covers a skipped packet whole.
TEST(EnvCodecDecode, BytesBeforePayloadStopAtThePayload)
{
    const Bytes packet = pack("{\"a\":1}", {1, 2, 3, 4}); // 20 header + 8 JSON + 4 payload
    const Bytes tooLarge = pack("{}", pattern(5000, 2));  // skipped by a 4 KiB decoder
    const struct {
        const char* what;
        Bytes fed;
        uint32_t before;
    } cases[] = {
        {"between packets", {}, 20},
        {"inside the magic", Bytes(packet.begin(), packet.begin() + 3), 17},
        {"inside the header", Bytes(packet.begin(), packet.begin() + 12), 8},
        {"header accepted", Bytes(packet.begin(), packet.begin() + 20), 8},
        {"inside the JSON", Bytes(packet.begin(), packet.begin() + 25), 3},
        {"JSON taken", Bytes(packet.begin(), packet.begin() + 28), 0},
        {"inside the payload", Bytes(packet.begin(), packet.begin() + 30), 0},
        {"packet complete", packet, 20},
        {"skipping", Bytes(tooLarge.begin(), tooLarge.begin() + 100),
         uint32_t(tooLarge.size() - 100)},
    };
    for (const auto& c : cases) {
        Decoder d(4096);
        if (!c.fed.empty())
            d.feed(c.fed);
        EXPECT_EQ(envcodec_bytes_before_payload(d.ctx()), c.before) << c.what;
    }
    // A null context gives 0.
    EXPECT_EQ(envcodec_bytes_before_payload(nullptr), 0u);
}
