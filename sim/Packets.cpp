/*
 * Builds the JSON the simulated camera sends, checks the client's replies, and frames a JSON value
 * with a payload into one envcodec packet. buildPacket applies the wire faults in a fixed order:
 * the text is cut first, the payload is then padded to the minimum size, and junk finally goes in
 * front of the packed bytes. Because of that order, the size check and the packed header both see
 * the cut text and the padded payload.
 */
#include "sim/Packets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "envcodec/envcodec.h"
#include "sim/ClockText.h"
#include "sim/JsonRead.h"

namespace camsim {

namespace {

Json::Value rectJson(const Rect& r)
{
    Json::Value v;
    v["left"] = r.left;
    v["top"] = r.top;
    v["right"] = r.right;
    v["bottom"] = r.bottom;
    return v;
}

// Three decimals, as the camera reports: keeps the JSON short and free of float noise.
double rounded(double value, double scale = 1000.0)
{
    // Rounds to the nearest multiple of 1/scale: 12.34567 gives 12.346 with the default scale.
    return std::round(value * scale) / scale;
}

Json::Value pointJson(double x, double y)
{
    Json::Value v;
    v["x"] = rounded(x);
    v["y"] = rounded(y);
    return v;
}

} // namespace

// Every frame claims method play_jpeg_video, code 0 and the fixed success text; only the time and
// the image fields vary.
Json::Value frameJson(const std::string& time, int zoomoutRate, const ImageRef& image)
{
    Json::Value json;
    json["method"] = "play_jpeg_video";
    json["code"] = 0;
    json["msg"] = "successed";
    json["time"] = time;
    json["image"]["zoomout_rate"] = zoomoutRate;
    json["image"]["offset"] = image.offset;
    json["image"]["bytes"] = image.bytes;
    json["image"]["width"] = image.width;
    json["image"]["height"] = image.height;
    return json;
}

std::string recordImageFileName(const std::string& time, size_t index)
{
    std::string name = time;
    // A time such as YYYY-MM-DD hh:mm:ss becomes YYYY.MM.DD.hh.mm.ss; index 2 then appends _2.
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '-' || c == ' ' || c == ':'; }, '.');
    if (index > 0)
        name += "_" + std::to_string(index);
    return name + ".jpg";
}

Json::Value recordJson(int trgsrc, const std::string& time, uint64_t sequence,
                       const std::vector<TargetReading>& readings,
                       const std::vector<ImageRef>& images)
{
    Json::Value json;
    json["method"] = "record";
    json["trgsrc"] = trgsrc;
    json["time"] = time;
    // Written as a 64-bit unsigned value so large sequence numbers are not narrowed.
    json["seq"] = static_cast<Json::UInt64>(sequence);
    json["lane"] = 1;
    Json::Value& targets = json["targets"];
    // Set to an empty array first, so a record with no readings still carries "targets": [] rather
    // than null.
    targets = Json::Value(Json::arrayValue);
    for (const TargetReading& r : readings) {
        Json::Value entry;
        entry["rectangle"] = rectJson(r.box);
        entry["circ"]["x"] = rounded(r.x);
        entry["circ"]["y"] = rounded(r.y);
        entry["circ"]["d"] = rounded(r.d);
        entry["circ"]["s"] = rounded(r.s);
        // Every source other than 13 gets the displacement fields; 13 keeps only boxes and
        // circles.
        if (trgsrc != TRGSRC_FOUND) {
            entry["offset"] = pointJson(r.offsetX, r.offsetY);
            entry["offset_best"] = pointJson(r.bestX, r.bestY);
            entry["Retcode"] = r.retcode;
        }
        targets.append(entry);
    }
    Json::Value& list = json["full_images"];
    // Likewise an empty array when there are no images.
    list = Json::Value(Json::arrayValue);
    for (const ImageRef& image : images) {
        Json::Value entry;
        entry["offset"] = image.offset;
        entry["bytes"] = image.bytes;
        entry["width"] = image.width;
        entry["height"] = image.height;
        list.append(entry);
    }
    return json;
}

Json::Value heartbeatJson(const std::string& time, uint64_t sequence)
{
    Json::Value json;
    json["method"] = "heartbeat";
    json["time"] = time;
    json["seq"] = static_cast<Json::UInt64>(sequence);
    return json;
}

Json::Value sysEventJson(const std::string& time, const std::string& event, const std::string& text)
{
    Json::Value json;
    json["method"] = "sysevent";
    json["time"] = time;
    json["event"] = event;
    json["msg"] = text;
    return json;
}

bool isHeartbeatReply(const Json::Value& reply)
{
    // code must be an int equal to 0, synctime an int equal to 1, and time must pass isClockText;
    // the fallbacks -1 and 0 make a missing member fail.
    return stringMember(reply, "method", "") == "heartbeat" && member(reply, "code").isInt() &&
           intMember(reply, "code", -1) == 0 && member(reply, "synctime").isInt() &&
           intMember(reply, "synctime", 0) == 1 && isClockText(stringMember(reply, "time", ""));
}

bool isRecordAck(const Json::Value& reply)
{
    // msg only needs to be a string; its text is not compared.
    return stringMember(reply, "method", "") == "record" && member(reply, "code").isInt() &&
           intMember(reply, "code", -1) == 0 && member(reply, "msg").isString();
}

std::vector<uint8_t> buildPacket(const Json::Value& json, const uint8_t* payload, size_t payloadLen,
                                 const WireFaults& faults)
{
    // bad-json keeps the first half of the compact text, so 80 characters become 40 and the
    // closing braces are lost.
    std::string text = compactJson(json);
    if (faults.badJson)
        text.resize(text.size() / 2);

    std::vector<uint8_t> padded;
    // Header, text, its NUL and payload.
    const size_t natural = ENVCODEC_HEADER_SIZE + text.size() + 1 + payloadLen;
    // The padding goes into a zero-filled copy of the payload, leaving the caller's buffer
    // untouched: natural 1000 and minimumBytes 5000 add 4000 zero bytes.
    if (faults.minimumBytes > natural) {
        padded.assign(payload, payload + payloadLen);
        padded.resize(payloadLen + (faults.minimumBytes - natural), 0);
        payload = padded.data();
        payloadLen = padded.size();
    }
    const size_t total = ENVCODEC_HEADER_SIZE + text.size() + 1 + payloadLen;
    // The packer takes a 32-bit length, so anything larger gives an empty result.
    if (total > std::numeric_limits<uint32_t>::max())
        return {};

    std::vector<uint8_t> out;
    // The junk sits before the packet, which is still packed normally at offset start.
    if (faults.garbage) {
        // Noise with a false header in it: the client must drop it and find the real magic.
        static const uint8_t junk[] = {0x00, 0xff, 0x13, 0x37, 'E',  'N',  'V',  '1',  0x05, 0x00,
                                       0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0xde, 0xad, 0xbe, 0xef,
                                       'E',  'N',  0x7b, 0x22, 0x7d, 0x0a, 0x00, 0x42};
        out.assign(junk, junk + sizeof junk);
    }
    const size_t start = out.size();
    out.resize(start + total);
    const uint32_t written =
        envcodec_pack(out.data() + start, static_cast<uint32_t>(total), text.c_str(),
                      payloadLen ? payload : nullptr, static_cast<uint32_t>(payloadLen));
    // A size mismatch means envcodec did not pack the whole packet; empty is returned rather than
    // partial bytes.
    if (written != total)
        return {};
    return out;
}

} // namespace camsim
