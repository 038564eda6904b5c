#ifndef ENVCODEC_H
#define ENVCODEC_H

/* Packet codec: JSON text plus an optional payload, framed for a TCP stream.
 * Wire format (all fields little-endian uint32):
 *   0 magic "ENV1" | 4 jsonPos | 8 jsonLen (with trailing NUL) | 12 payloadLen | 16 headerCrc
 * headerCrc is the CRC-32 (zlib's crc32) of bytes 0 to 15. The JSON text starts at
 * 20 + jsonPos, the payload right after the JSON's NUL; packet length is
 * 20 + jsonPos + jsonLen + payloadLen.
 *
 * Decoder contexts are caller-owned blocks (aligned for a pointer); the decoder never
 * allocates. The context's bookkeeping takes the first ENVCODEC_CONTEXT_SIZE bytes, the rest of
 * the block holds the packet being assembled, so the largest packet a decoder accepts is
 * capacity - ENVCODEC_CONTEXT_SIZE. A header with a wrong magic or CRC costs one byte and the
 * search for the next magic goes on; a packet that does not fit, has jsonLen 0 or whose JSON
 * does not end in NUL is skipped whole without a callback. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ENVCODEC_HEADER_SIZE = 20,
    /* Bytes of a decoder block used for bookkeeping; the pointer to the last completed packet
     * sits at ENVCODEC_LAST_PACKET_OFFSET inside them. */
    ENVCODEC_CONTEXT_SIZE = 128,
    ENVCODEC_LAST_PACKET_OFFSET = 32,
    /* Smallest block envcodec_reset accepts: the context plus room for one header. */
    ENVCODEC_MIN_CAPACITY = ENVCODEC_CONTEXT_SIZE + ENVCODEC_HEADER_SIZE
};

/* The block handed to envcodec_reset becomes a decoder context. */
typedef struct PacketDecoder PacketDecoder;

/* Called once per completed packet, in order, on the feeding thread. json points at the JSON
 * text, jsonLen counts its trailing NUL, payload is the payload base and payloadLen its size. */
typedef void (*PacketCallback)(const char* json, uint32_t jsonLen, const uint8_t* payload,
                               uint32_t payloadLen, void* user);

/* Writes one packet into out. Returns its length, or 0 when it does not fit capacity (or json
 * is null, or payload is null with a non-zero payloadLen). */
uint32_t envcodec_pack(void* out, uint32_t capacity, const char* json, const void* payload,
                       uint32_t payloadLen);

/* Turns block (capacity bytes) into an empty decoder. A block smaller than
 * ENVCODEC_MIN_CAPACITY (but at least ENVCODEC_CONTEXT_SIZE) becomes a decoder that discards
 * everything; a smaller or null block is left untouched and must not be fed. */
void envcodec_reset(void* block, uint32_t capacity);

/* Decodes bytes until one complete packet is held (returns 1) or the bytes are used up (0).
 * When it returns 1 the rest of the bytes (count - *consumed) are not yet decoded; the packet
 * is then reachable through envcodec_last_packet until more bytes are decoded.
 * The outputs (each may be null), all for this call only: packets completed (0 or 1), bytes
 * consumed, bytes discarded (resynchronisation and skipped packets), jsonLen and payloadLen of
 * the completed packet (0 when none), packets skipped. No callback runs here. */
int envcodec_parse(void* ctx, const void* data, uint32_t count, uint32_t* packets,
                   uint32_t* consumed, uint32_t* discarded, uint32_t* jsonLen, uint32_t* payloadLen,
                   uint32_t* skipped);

void envcodec_set_callback(void* ctx, PacketCallback callback, void* user);

/* Feeds received bytes; the callback runs for every packet these bytes complete. */
void envcodec_feed(void* ctx, const void* data, uint32_t count);

/* Where the payload of the packet being assembled goes on: while the decoder is inside a
 * payload (header and JSON taken), returns the place in the block for its next byte and sets
 * *room to the payload bytes still missing, so that the caller can receive them there without
 * a copy; otherwise null with *room 0. */
uint8_t* envcodec_payload_space(void* ctx, uint32_t* room);

/* Takes count bytes the caller wrote at envcodec_payload_space's place (at most its room) as
 * fed; the callback runs when they complete the packet. */
void envcodec_payload_received(void* ctx, uint32_t count);

/* Bytes that certainly come before the next payload byte: the rest of the header being
 * collected, or of the gap and JSON after an accepted one, or of a packet being skipped (0
 * inside a payload, and for a null or disabled decoder). A receiver that takes no more than
 * this into a buffer of its own leaves every payload byte for envcodec_payload_space. */
uint32_t envcodec_bytes_before_payload(const void* ctx);

/* 1 while the decoder holds the start of a packet it has not completed yet (header bytes,
 * a body or a packet being skipped), 0 when it sits between packets. */
int envcodec_mid_packet(const void* ctx);

/* The packet completed last (also stored as a pointer at byte 32 of the block), or null.
 * It stays valid until the first byte of the next packet is decoded into the block. */
const uint8_t* envcodec_last_packet(const void* ctx);

#ifdef __cplusplus
}
#endif

#endif
