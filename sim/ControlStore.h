#pragma once

// The camera's configuration: seven objects addressed by their body key ("network_cfg",
// "exposure_cfg", "upload_cfg", "siteinfo", "video_cfg", "trigger_cfg", "tpd_cfg"). It starts
// from defaults that also hold keys the client does not know, so read-modify-write can be
// proven to keep them, and can be kept in a JSON state file across restarts.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <json/json.h>

namespace camsim {

class ControlStore final {
public:
    ControlStore(int width, int height, int targetCount);

    static const std::vector<std::string>& objectKeys();
    static bool isObjectKey(const std::string& key);
    static Json::Value defaults(int width, int height, int targetCount);
    // A grid of targetCount targets (type 0 and 1 alternating) for an image of this size.
    static Json::Value defaultTargets(int width, int height, int targetCount);

    // A copy of one object; null for a key that is not one of the seven.
    Json::Value object(const std::string& key) const;
    // Replaces one object. False (nothing changed) for an unknown key or a body that is not an
    // object.
    bool replaceObject(const std::string& key, const Json::Value& body);
    // Sets the body's members one level deep and keeps the others. Same failures as above.
    bool mergeObject(const std::string& key, const Json::Value& body);

    // {"network_cfg": {...}, ...}: all seven objects.
    Json::Value document() const;
    // Takes every known key of document whose value is an object; other keys are ignored.
    void setDocument(const Json::Value& document);

    // Bumped by every change; readers compare it to refresh what they derived.
    uint64_t version() const;

    bool load(const std::string& path, std::string& error);
    // Writes a temporary file beside path and renames it, so a crash never leaves half a file.
    bool save(const std::string& path, std::string& error) const;

private:
    mutable std::mutex m_mutex;
    Json::Value m_document;
    uint64_t m_version = 1;
};

} // namespace camsim
