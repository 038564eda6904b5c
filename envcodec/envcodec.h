#ifndef ENVCODEC_H
#define ENVCODEC_H

/* Packet codec: JSON text plus an optional payload, framed for a TCP stream.
 * Wire format (all fields little-endian uint32):
 *   0 magic "ENV1" | 4 jsonPos | 8 jsonLen (with trailing NUL) | 12 payloadLen | 16 headerCrc
 * The JSON text starts at 20 + jsonPos, the payload right after the JSON's NUL.
 * Decoder contexts are caller-owned blocks; the decoder never allocates. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { ENVCODEC_HEADER_SIZE = 20 };

/* The block handed to envcodec_reset becomes a decoder context. */
typedef struct PacketDecoder PacketDecoder;

/* Called once per completed packet, in order, on the feeding thread. json points at the JSON
 * text, jsonLen counts its trailing NUL, payload is the payload base and payloadLen its size. */
typedef void (*PacketCallback)(const char* json, uint32_t jsonLen, const uint8_t* payload,
                               uint32_t payloadLen, void* user);

/* Writes one packet into out. Returns its length, or 0 when it does not fit capacity. */
uint32_t envcodec_pack(void* out, uint32_t capacity, const char* json, const void* payload,
                       uint32_t payloadLen);

/* Turns block (capacity bytes) into an empty decoder. */
void envcodec_reset(void* block, uint32_t capacity);

/* Decodes bytes until one complete packet is held (returns 1) or the bytes are used up (0).
 * The outputs (each may be null): packets completed, bytes consumed, bytes discarded,
 * jsonLen and payloadLen of the completed packet, packets skipped. */
int envcodec_parse(void* ctx, const void* data, uint32_t count, uint32_t* packets,
                   uint32_t* consumed, uint32_t* discarded, uint32_t* jsonLen,
                   uint32_t* payloadLen, uint32_t* skipped);

void envcodec_set_callback(void* ctx, PacketCallback callback, void* user);

/* Feeds received bytes; the callback runs for every packet these bytes complete. */
void envcodec_feed(void* ctx, const void* data, uint32_t count);

/* The packet completed last (also stored as a pointer at byte 32 of the block), or null. */
const uint8_t* envcodec_last_packet(const void* ctx);

#ifdef __cplusplus
}
#endif

#endif
