/*
 * Packs ENV1 packets and decodes them from a byte stream, using a decoder that lives in a caller's
 * block. decodeSome is the single state machine behind envcodec_parse, which stops after one
 * packet and makes no callback, and envcodec_feed, which loops and calls back for every packet.
 * envcodec_payload_space and envcodec_payload_received let a receiver write payload bytes straight
 * into the block while advancing the same state. The decoder hunts the magic byte by byte, checks
 * the header CRC with zlib, then collects the body or counts a rejected packet off in STATE_SKIP.
 */
#include "envcodec/envcodec.h"

#include <stddef.h>
#include <string.h>

#include <zlib.h>

static const uint8_t MAGIC[4] = {'E', 'N', 'V', '1'};

enum DecoderState {
    STATE_HEADER = 0,  /* collecting the 20 header bytes at the start of the data area */
    STATE_BODY = 1,    /* header accepted; collecting jsonPos gap, JSON and payload */
    STATE_SKIP = 2,    /* counting off the bytes of a packet we will not deliver */
    STATE_DISABLED = 3 /* block too small to hold even a header */
};

/* Lives at the start of the caller's block. Lengths that come from the wire are kept in 64
 * bits until they are known to fit the data area. */
struct PacketDecoder {
    /* capacity is the whole block. dataCapacity is what remains after the bookkeeping bytes, and
       it is the largest packet acceptHeader lets through. */
    uint32_t capacity;
    uint32_t dataCapacity;
    uint32_t state;
    uint32_t fill;    /* bytes of the current packet held in the data area */
    uint32_t length;  /* total length of the packet in STATE_BODY */
    uint32_t jsonEnd; /* offset just past the JSON's NUL in STATE_BODY */
    uint32_t jsonLen;
    uint32_t payloadLen;
    const uint8_t* lastPacket; /* byte 32: read directly by older callers */
    /* Bytes still to count off in STATE_SKIP. A sum of wire lengths can exceed 32 bits, hence 64. */
    uint64_t skipRemaining;
    PacketCallback callback;
    void* user;
};

/* These pin the layout the header publishes: the pointer read directly at byte 32, and the
   bookkeeping fitting its reserved bytes. */
_Static_assert(offsetof(struct PacketDecoder, lastPacket) == ENVCODEC_LAST_PACKET_OFFSET,
               "the last packet pointer must sit at byte 32 of the block");
_Static_assert(sizeof(struct PacketDecoder) <= ENVCODEC_CONTEXT_SIZE,
               "decoder bookkeeping outgrew its reserved bytes");

/* Per-call tallies. Setting completed to 1 stops decodeSome, so at most one packet completes per
   call. */
typedef struct DecodeStats {
    uint64_t consumed;
    uint64_t discarded;
    uint32_t skipped;
    int completed;
} DecodeStats;

static uint32_t readLe32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void writeLe32(uint8_t* p, uint32_t value)
{
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
    p[2] = (uint8_t)(value >> 16);
    p[3] = (uint8_t)(value >> 24);
}

/* CRC-32 over magic, jsonPos, jsonLen and payloadLen, the first 16 header bytes. The stored CRC
   never covers itself. */
static uint32_t headerCrc(const uint8_t* header)
{
    return (uint32_t)crc32(0L, header, 16);
}

static uint8_t* dataArea(PacketDecoder* d)
{
    return (uint8_t*)d + ENVCODEC_CONTEXT_SIZE;
}

static uint32_t clamp32(uint64_t value)
{
    return value > UINT32_MAX ? UINT32_MAX : (uint32_t)value;
}

uint32_t envcodec_pack(void* out, uint32_t capacity, const char* json, const void* payload,
                       uint32_t payloadLen)
{
    if (out == NULL || json == NULL || (payload == NULL && payloadLen != 0))
        return 0;
    /* jsonLen counts the NUL, which is copied too. The sum is taken in 64 bits so a large
       payloadLen cannot wrap below capacity. */
    const uint64_t jsonLen = (uint64_t)strlen(json) + 1;
    const uint64_t total = ENVCODEC_HEADER_SIZE + jsonLen + payloadLen;
    if (total > capacity)
        return 0;

    uint8_t* p = (uint8_t*)out;
    memcpy(p, MAGIC, 4);
    /* jsonPos is 0: the packer leaves no gap, so the JSON starts right after the header. */
    writeLe32(p + 4, 0);
    writeLe32(p + 8, (uint32_t)jsonLen);
    writeLe32(p + 12, payloadLen);
    writeLe32(p + 16, headerCrc(p));
    memcpy(p + ENVCODEC_HEADER_SIZE, json, (size_t)jsonLen);
    if (payloadLen != 0)
        memcpy(p + ENVCODEC_HEADER_SIZE + jsonLen, payload, payloadLen);
    return (uint32_t)total;
}

void envcodec_reset(void* block, uint32_t capacity)
{
    if (block == NULL || capacity < ENVCODEC_CONTEXT_SIZE)
        return;
    PacketDecoder* d = (PacketDecoder*)block;
    memset(d, 0, sizeof(*d));
    d->capacity = capacity;
    d->dataCapacity = capacity - ENVCODEC_CONTEXT_SIZE;
    /* A block of at least the context size but too small for a header becomes STATE_DISABLED, and
       decodeSome's default case then discards all input. */
    d->state = capacity < ENVCODEC_MIN_CAPACITY ? STATE_DISABLED : STATE_HEADER;
}

void envcodec_set_callback(void* ctx, PacketCallback callback, void* user)
{
    if (ctx == NULL)
        return;
    PacketDecoder* d = (PacketDecoder*)ctx;
    d->callback = callback;
    d->user = user;
}

const uint8_t* envcodec_last_packet(const void* ctx)
{
    return ctx == NULL ? NULL : ((const PacketDecoder*)ctx)->lastPacket;
}

/* Starts counting off `remaining` more bytes of a packet that will not be delivered. */
static void beginSkip(PacketDecoder* d, uint64_t remaining, DecodeStats* stats)
{
    stats->skipped++;
    d->fill = 0;
    d->skipRemaining = remaining;
    /* remaining 0, from a rejected packet whose header was its whole length, goes straight back to
       header hunting. */
    d->state = remaining != 0 ? STATE_SKIP : STATE_HEADER;
}

/* The 20 header bytes failed the CRC: drop the first byte and keep whatever tail could still
 * be the start of the next header. Bytes 1-3 are "NV1", so a new magic starts at 4 or later. */
static void resyncHeader(PacketDecoder* d, DecodeStats* stats)
{
    uint8_t* data = dataArea(d);
    /* Suppose bytes 8 to 11 of the rejected header are the magic: k stops at 8 and 12 bytes are
       kept with fill 12. A partial match at the very end, such as one 'E' at byte 19, is also
       kept. With no match, k reaches 20 and fill becomes 0. */
    uint32_t k = 1;
    for (; k < ENVCODEC_HEADER_SIZE; ++k) {
        const uint32_t left = ENVCODEC_HEADER_SIZE - k;
        if (memcmp(data + k, MAGIC, left < 4 ? left : 4) == 0)
            break;
    }
    memmove(data, data + k, ENVCODEC_HEADER_SIZE - k);
    d->fill = ENVCODEC_HEADER_SIZE - k;
    stats->discarded += k;
}

static void acceptHeader(PacketDecoder* d, DecodeStats* stats)
{
    const uint8_t* data = dataArea(d);
    if (readLe32(data + 16) != headerCrc(data)) {
        resyncHeader(d, stats);
        return;
    }
    const uint32_t jsonPos = readLe32(data + 4);
    const uint32_t jsonLen = readLe32(data + 8);
    const uint32_t payloadLen = readLe32(data + 12);
    const uint64_t total = (uint64_t)ENVCODEC_HEADER_SIZE + jsonPos + jsonLen + payloadLen;
    /* jsonLen 0 leaves no NUL to check, and a packet longer than dataCapacity cannot be assembled.
       Both skip the remaining total - 20 bytes, so the stream stays aligned without a resync. */
    if (jsonLen == 0 || total > d->dataCapacity) {
        stats->discarded += ENVCODEC_HEADER_SIZE;
        beginSkip(d, total - ENVCODEC_HEADER_SIZE, stats);
        return;
    }
    d->state = STATE_BODY;
    d->length = (uint32_t)total;
    /* With jsonPos 0 and jsonLen 6, jsonEnd is 26, and the payload starts there. */
    d->jsonEnd = ENVCODEC_HEADER_SIZE + jsonPos + jsonLen;
    d->jsonLen = jsonLen;
    d->payloadLen = payloadLen;
}

/* Consumes bytes from p until they run out or one packet completes. Every byte is either
 * copied once into the data area or only counted. Returns the bytes consumed. */
static uint32_t decodeSome(PacketDecoder* d, const uint8_t* p, uint32_t count, DecodeStats* stats)
{
    uint8_t* data = dataArea(d);
    uint32_t used = 0;
    /* Stops once one packet completes, so the caller can use it before later bytes overwrite the
       data area. */
    while (used < count && !stats->completed) {
        const uint32_t avail = count - used;
        switch (d->state) {
        case STATE_HEADER:
            if (d->fill == 0) {
                /* In sync this finds 'E' at once; in garbage it skips to the next candidate. */
                const uint8_t* e = (const uint8_t*)memchr(p + used, MAGIC[0], avail);
                const uint32_t garbage = e == NULL ? avail : (uint32_t)(e - (p + used));
                stats->discarded += garbage;
                used += garbage;
                if (e == NULL)
                    break;
                d->lastPacket = NULL; /* its bytes are about to be overwritten */
                data[0] = MAGIC[0];
                d->fill = 1;
                used++;
            } else if (d->fill < 4) {
                const uint8_t b = p[used++];
                if (b == MAGIC[d->fill]) {
                    data[d->fill++] = b;
                } else {
                    /* "ENV1" has no second 'E', so only this byte can restart the magic. */
                    stats->discarded += d->fill;
                    d->fill = 0;
                    if (b == MAGIC[0]) {
                        data[0] = b;
                        d->fill = 1;
                    } else {
                        stats->discarded++;
                    }
                }
            } else {
                /* Once the magic has matched, the remaining header bytes are copied in bulk, as
                   many as this call has. */
                uint32_t n = ENVCODEC_HEADER_SIZE - d->fill;
                if (n > avail)
                    n = avail;
                memcpy(data + d->fill, p + used, n);
                d->fill += n;
                used += n;
                if (d->fill == ENVCODEC_HEADER_SIZE)
                    acceptHeader(d, stats);
            }
            break;

        case STATE_BODY: {
            uint32_t n = d->length - d->fill;
            if (n > avail)
                n = avail;
            /* The copy is cut at jsonEnd so the NUL check below runs exactly once, when the JSON's
               last byte arrives. Later iterations copy the payload. */
            const int jsonCompletes = d->fill < d->jsonEnd && d->fill + n >= d->jsonEnd;
            if (jsonCompletes)
                n = d->jsonEnd - d->fill;
            memcpy(data + d->fill, p + used, n);
            d->fill += n;
            used += n;
            /* A JSON without its NUL has its header, gap and JSON counted as discarded, and the
               rest of the packet is skipped. */
            if (jsonCompletes && data[d->jsonEnd - 1] != 0) {
                stats->discarded += d->jsonEnd;
                beginSkip(d, (uint64_t)d->length - d->jsonEnd, stats);
                break;
            }
            /* lastPacket points at the start of the data area, where the header sits. jsonEnd,
               jsonLen and payloadLen stay set for the caller to read. */
            if (d->fill == d->length) {
                d->lastPacket = data;
                d->fill = 0;
                d->state = STATE_HEADER;
                stats->completed = 1;
            }
            break;
        }

        case STATE_SKIP: {
            const uint32_t n = d->skipRemaining < avail ? (uint32_t)d->skipRemaining : avail;
            d->skipRemaining -= n;
            stats->discarded += n;
            used += n;
            if (d->skipRemaining == 0)
                d->state = STATE_HEADER;
            break;
        }

        default:
            stats->discarded += avail;
            used = count;
            break;
        }
    }
    stats->consumed += used;
    return used;
}

int envcodec_parse(void* ctx, const void* data, uint32_t count, uint32_t* packets,
                   uint32_t* consumed, uint32_t* discarded, uint32_t* jsonLen, uint32_t* payloadLen,
                   uint32_t* skipped)
{
    DecodeStats stats = {0, 0, 0, 0};
    PacketDecoder* d = (PacketDecoder*)ctx;
    if (d != NULL && data != NULL)
        decodeSome(d, (const uint8_t*)data, count, &stats);

    if (packets)
        *packets = (uint32_t)stats.completed;
    if (consumed)
        *consumed = clamp32(stats.consumed);
    if (discarded)
        *discarded = clamp32(stats.discarded);
    if (jsonLen)
        *jsonLen = stats.completed ? d->jsonLen : 0;
    if (payloadLen)
        *payloadLen = stats.completed ? d->payloadLen : 0;
    if (skipped)
        *skipped = stats.skipped;
    return stats.completed;
}

uint8_t* envcodec_payload_space(void* ctx, uint32_t* room)
{
    PacketDecoder* d = (PacketDecoder*)ctx;
    if (room != NULL)
        *room = 0;
    /* Null unless the header and JSON are held and payload bytes are still missing. A packet with
       payloadLen 0 completes inside decodeSome as soon as its JSON ends. */
    if (d == NULL || room == NULL || d->state != STATE_BODY || d->fill < d->jsonEnd ||
        d->fill >= d->length)
        return NULL;
    *room = d->length - d->fill;
    return dataArea(d) + d->fill;
}

void envcodec_payload_received(void* ctx, uint32_t count)
{
    PacketDecoder* d = (PacketDecoder*)ctx;
    if (d == NULL || d->state != STATE_BODY || d->fill < d->jsonEnd)
        return;
    /* count is clamped to the room left, so an overstated count cannot push fill past length. */
    if (count > d->length - d->fill)
        count = d->length - d->fill;
    d->fill += count;
    if (d->fill != d->length)
        return;
    uint8_t* data = dataArea(d);
    /* Completes the packet as decodeSome does, but calls back here directly, since no feed loop is
       running. */
    d->lastPacket = data;
    d->fill = 0;
    d->state = STATE_HEADER;
    if (d->callback != NULL)
        d->callback((const char*)(data + d->jsonEnd - d->jsonLen), d->jsonLen, data + d->jsonEnd,
                    d->payloadLen, d->user);
}

uint32_t envcodec_bytes_before_payload(const void* ctx)
{
    const PacketDecoder* d = (const PacketDecoder*)ctx;
    if (d == NULL)
        return 0;
    switch (d->state) {
    case STATE_HEADER:
        return ENVCODEC_HEADER_SIZE - d->fill;
    case STATE_BODY:
        /* Inside an accepted packet only the gap and JSON come before the payload; this is 0 once
           fill reaches jsonEnd. */
        return d->fill < d->jsonEnd ? d->jsonEnd - d->fill : 0;
    case STATE_SKIP:
        return clamp32(d->skipRemaining);
    default:
        return 0;
    }
}

int envcodec_mid_packet(const void* ctx)
{
    const PacketDecoder* d = (const PacketDecoder*)ctx;
    if (d == NULL || d->state == STATE_DISABLED)
        return 0;
    return d->state != STATE_HEADER || d->fill != 0;
}

void envcodec_feed(void* ctx, const void* data, uint32_t count)
{
    PacketDecoder* d = (PacketDecoder*)ctx;
    if (d == NULL || data == NULL)
        return;
    const uint8_t* p = (const uint8_t*)data;
    /* Each decodeSome call returns after at most one packet, so the loop repeats until every byte
       is used. Each packet's callback runs before the next call can overwrite it. */
    while (count != 0) {
        DecodeStats stats = {0, 0, 0, 0};
        const uint32_t used = decodeSome(d, p, count, &stats);
        p += used;
        count -= used;
        if (stats.completed && d->callback != NULL) {
            const uint8_t* packet = d->lastPacket;
            d->callback((const char*)(packet + d->jsonEnd - d->jsonLen), d->jsonLen,
                        packet + d->jsonEnd, d->payloadLen, d->user);
        }
    }
}
