#pragma once

// What the simulated camera writes on the wire: the JSON of frames, records, heartbeats and
// system events, the checks of the client's replies, and packing with the wire faults.

#include <cstdint>
#include <string>
#include <vector>

#include <json/json.h>

#include "sim/Scene.h"

namespace camsim {

// Decoder capacities of the client, which the "oversize-packet" fault must exceed.
constexpr uint32_t CLIENT_CONTROL_DECODER_BYTES = 40960;
constexpr uint32_t CLIENT_VIDEO_DECODER_BYTES = 0x200000;
constexpr uint32_t CLIENT_RECORD_DECODER_BYTES = 0x800000;

// Record sources ("trgsrc").
enum RecordSource : int {
    TRGSRC_SOFT_TRIGGER = 1, // the "trigger" order
    TRGSRC_FOUND = 13,       // boxes and circles found for the configured targets
    TRGSRC_MEASUREMENT = 14  // displacement measurement (automatic or live detection)
};

struct ImageRef {
    uint32_t offset = 0;
    uint32_t bytes = 0;
    int width = 0;
    int height = 0;
};

Json::Value frameJson(const std::string& time, int zoomoutRate, const ImageRef& image);

// A record. trgsrc 14 entries carry "rectangle", "circ", "offset", "offset_best", "Retcode";
// trgsrc 13 entries only "rectangle" and "circ"; other sources the full set, like 14.
Json::Value recordJson(int trgsrc, const std::string& time, uint64_t sequence,
                       const std::vector<TargetReading>& readings,
                       const std::vector<ImageRef>& images);

// The file the client stores image `index` of a record under: "time" with every "-", " " and
// ":" turned into ".", "_<index>" after the first image, then ".jpg".
std::string recordImageFileName(const std::string& time, size_t index);

Json::Value heartbeatJson(const std::string& time, uint64_t sequence);
Json::Value sysEventJson(const std::string& time, const std::string& event,
                         const std::string& text);

// The client's answers on the record connection.
bool isHeartbeatReply(const Json::Value& reply); // "heartbeat", code 0, synctime 1, clock time
bool isRecordAck(const Json::Value& reply);      // "record", code 0, "msg" text

// How a packet is damaged on its way out.
struct WireFaults {
    bool badJson = false;      // the JSON text is cut in half (it no longer parses)
    bool garbage = false;      // junk, including a false magic, goes before the packet
    uint32_t minimumBytes = 0; // the payload is padded until the packet is at least this long
};

// Header, JSON text with its NUL and payload, as envcodec_pack writes them, after the
// faults. Empty when the packet cannot be built.
std::vector<uint8_t> buildPacket(const Json::Value& json, const uint8_t* payload, size_t payloadLen,
                                 const WireFaults& faults = {});

} // namespace camsim
