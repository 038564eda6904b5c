#pragma once

// Everything the camera sends on the record connection ends up here: heartbeats are
// answered, system events ignored, and records handed to the views and stored as files.

#include <cstdint>

// The packet callback of the record decoder, on the record server thread. user points at the
// std::atomic<int> socket of the connection being served (replies go there; null: no replies).
// payloadLen bounds every image the record describes.
void OnRecordPacket(const char* json, uint32_t jsonLen, const uint8_t* payload, uint32_t payloadLen,
                    void* user);
