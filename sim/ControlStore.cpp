/*
 * Holds the camera's seven configuration objects in one JSON document behind a mutex, starting
 * from defaults built from the picture size and target count. Readers get copies, and
 * replaceObject, mergeObject and setDocument bump a version counter on each accepted change. load
 * goes through setDocument, so only the known keys whose values are objects are taken from the
 * file. save writes a snapshot to a temporary file, syncs it and renames it over the path.
 */
#include "sim/ControlStore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "sim/JsonRead.h"

namespace camsim {

// Built once on first use; every accessor below uses this list as its gate for keys.
const std::vector<std::string>& ControlStore::objectKeys()
{
    static const std::vector<std::string> keys = {"network_cfg", "exposure_cfg", "upload_cfg",
                                                  "siteinfo",    "video_cfg",    "trigger_cfg",
                                                  "tpd_cfg"};
    return keys;
}

bool ControlStore::isObjectKey(const std::string& key)
{
    const auto& keys = objectKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// For 4 targets in 2048x1536: columns = ceil(sqrt 4) = 2, rows 2, cells 1024x768, pixels =
// clamp(768/8 = 96) = 96, half = min(144, 512, 384) = 144, so target 0 is centred at (512, 384)
// with roi 368..656 by 240..528.
Json::Value ControlStore::defaultTargets(int width, int height, int targetCount)
{
    Json::Value targets(Json::arrayValue);
    if (targetCount <= 0)
        return targets;
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(targetCount))));
    // Rows round up: 5 targets give 3 columns and 2 rows, the second row one short.
    const int rows = (targetCount + columns - 1) / columns;
    const int cellWidth = width / columns;
    const int cellHeight = height / rows;
    // The target size is an eighth of the smaller cell side, held between 12 and 160 pixels.
    const int pixels = std::clamp(std::min(cellWidth, cellHeight) / 8, 12, 160);
    // The ROI's half side is one and a half target sizes but never reaches past the cell's edges.
    const int half = std::min({pixels * 3 / 2, cellWidth / 2, cellHeight / 2});
    for (int i = 0; i < targetCount; ++i) {
        const int centreX = (i % columns) * cellWidth + cellWidth / 2;
        const int centreY = (i / columns) * cellHeight + cellHeight / 2;
        Json::Value target;
        // Types alternate 0, 1, 0, 1 along the targets.
        target["type"] = i % 2;
        target["target_mm"] = 100;
        target["target_pixels"] = pixels;
        // Stored through float, so the JSON holds the float's rounding of 0.3 rather than the
        // double nearest 0.3.
        target["target_ddp"] = static_cast<double>(0.3f);
        target["roi"]["left"] = centreX - half;
        target["roi"]["top"] = centreY - half;
        target["roi"]["right"] = centreX + half;
        target["roi"]["bottom"] = centreY + half;
        // Members of the camera's own that the client does not keep.
        target["name"] = "P" + std::to_string(i + 1);
        target["enable"] = 1;
        targets.append(target);
    }
    return targets;
}

// Every key in objectKeys gets an object here, and every change below keeps each one an object, so
// object() is never null for a known key.
Json::Value ControlStore::defaults(int width, int height, int targetCount)
{
    Json::Value doc;

    Json::Value& network = doc["network_cfg"];
    const char* adapters[][4] = {{"eth0", "192.168.1.100", "255.255.255.0", "00:1a:2b:3c:4d:5e"},
                                 {"eth1", "192.168.2.100", "255.255.255.0", "00:1a:2b:3c:4d:5f"}};
    for (const auto& a : adapters) {
        Json::Value adapter;
        adapter["name"] = a[0];
        adapter["ip"] = a[1];
        adapter["mask"] = a[2];
        adapter["mac"] = a[3];
        adapter["dhcp"] = 0;
        network["adpeters"].append(adapter);
    }
    network["defaultgateway"] = "192.168.1.1";
    network["dns1"] = "192.168.1.1";
    network["dns2"] = "192.168.1.2";
    network["hostname"] = "camera-0001";

    Json::Value& exposure = doc["exposure_cfg"];
    exposure["auto_exp"] = 1;
    exposure["max_shutter"] = 10000;
    exposure["max_gain"] = 16;
    exposure["brightness"] = 100;
    exposure["ircut"] = 0;
    exposure["power_sync"]["mode"] = "close";
    exposure["power_sync"]["frequency"] = "50HZ";
    exposure["power_sync"]["phase"] = 90;
    exposure["power_sync"]["offset_us"] = 0;
    exposure["power_sync"]["source"] = "line";
    exposure["wdr"] = 0;
    exposure["metering"] = "average";

    Json::Value& upload = doc["upload_cfg"];
    const char* hostAddrs[] = {"192.168.1.10", "192.168.1.11", "0.0.0.0"};
    // Three upload hosts, all with "enable" 0; the first two have port 17001 and the third has
    // port 0.
    for (int i = 0; i < 3; ++i) {
        Json::Value host;
        host["enable"] = 0;
        host["addr"] = hostAddrs[i];
        host["port"] = i < 2 ? 17001 : 0;
        host["retry_interval"] = 1;
        upload["hosts"].append(host);
    }
    Json::Value& platform = upload["platform"];
    platform["enable"] = 0;
    platform["serverURI"] = "tcp://192.168.1.20:1883";
    platform["clientID"] = "camera-0001";
    platform["userName"] = "";
    platform["devNo"] = "0001";
    platform["uploadIntv"] = 60;
    platform["keepAlive"] = 30;
    upload["upload_images"] = 1;

    Json::Value& site = doc["siteinfo"];
    site["name"] = "camera";
    site["number"] = "000000";
    site["device_num"] = "000000";
    site["diretcion_num"] = "in";
    site["longitude"] = 0.0;
    site["latitude"] = 0.0;
    site["altitude"] = 0.0;

    Json::Value& video = doc["video_cfg"];
    video["mjpeg_resolution"] = "1/4";
    video["mjpeg_quality"] = 80;
    video["h264_bitrate"] = 4096;
    video["framerate"] = 25;

    Json::Value& trigger = doc["trigger_cfg"];
    for (int i = 0; i < 3; ++i) {
        Json::Value io;
        io["enable"] = 0;
        io["capture_cnt"] = 1;
        io["capture_interval"] = 100;
        io["enable_cst"] = 0;
        io["cst_io_level"] = 1;
        io["debounce_ms"] = 20;
        trigger["io_triggers"].append(io);
    }
    trigger["video_trigger"]["enable"] = 0;
    trigger["video_trigger"]["sensitivity"] = 50;
    trigger["auto_trigger"] = 0;

    Json::Value& tpd = doc["tpd_cfg"];
    tpd["queue_size"] = 8;
    tpd["exceptional_value"] = 5.0;
    tpd["detect_interval"] = 5;
    tpd["coordinate_system"] = 0;
    tpd["save_exceptional_picture"] = 0;
    tpd["targets"] = defaultTargets(width, height, targetCount);
    tpd["algorithm"] = "ellipse_fit";
    return doc;
}

ControlStore::ControlStore(int width, int height, int targetCount)
    : m_document(defaults(width, height, targetCount))
{
}

Json::Value ControlStore::object(const std::string& key) const
{
    // An unknown key returns null without taking the lock.
    if (!isObjectKey(key))
        return Json::Value();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returned by value, so later sets do not change the caller's copy.
    return m_document[key];
}

bool ControlStore::replaceObject(const std::string& key, const Json::Value& body)
{
    if (!isObjectKey(key) || !body.isObject())
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The whole object is replaced, so members the body leaves out are gone.
    m_document[key] = body;
    ++m_version;
    return true;
}

bool ControlStore::mergeObject(const std::string& key, const Json::Value& body)
{
    if (!isObjectKey(key) || !body.isObject())
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    Json::Value& stored = m_document[key];
    // Top-level members only: a body member replaces the stored one whole (a "targets" array
    // replaces the stored array), and stored members the body omits stay.
    for (const std::string& name : body.getMemberNames())
        stored[name] = body[name];
    ++m_version;
    return true;
}

Json::Value ControlStore::document() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_document;
}

void ControlStore::setDocument(const Json::Value& document)
{
    if (!document.isObject())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& key : objectKeys()) {
        const Json::Value& value = member(document, key.c_str());
        if (value.isObject())
            m_document[key] = value;
    }
    // The version rises even when no key was taken, as for an object holding none of the seven
    // keys.
    ++m_version;
}

uint64_t ControlStore::version() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_version;
}

bool ControlStore::load(const std::string& path, std::string& error)
{
    // A file that cannot be opened leaves the document unchanged and puts the reason in error.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    Json::Value document;
    // Text that parses to something other than an object is refused in the same way as text that
    // does not parse.
    if (!parseJson(content.data(), content.size(), document) || !document.isObject()) {
        error = path + " is not a JSON object";
        return false;
    }
    setDocument(document);
    return true;
}

bool ControlStore::save(const std::string& path, std::string& error) const
{
    // The snapshot is taken under the lock, so the file is written without holding it and a set
    // arriving meanwhile is not in this file.
    const std::string text = document().toStyledString();
    // Writing to a side file and then renaming keeps the path from ever holding a partly written
    // document.
    const std::string temporary = path + ".tmp";
    FILE* file = fopen(temporary.c_str(), "wb");
    if (!file) {
        error = "cannot create " + temporary;
        return false;
    }
    const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    // fsync puts the bytes on storage before the rename makes them visible under the path.
    const bool flushed = fflush(file) == 0 && fsync(fileno(file)) == 0;
    const bool closed = fclose(file) == 0;
    // Any failed step removes the temporary file and leaves the existing file at path as it was.
    if (!written || !flushed || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace camsim
