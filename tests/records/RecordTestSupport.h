#pragma once

// Helpers shared by the record tests: the two views published
// in g_mainFrame, packets built with the codec and replies read back from a socket.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "chart/ChartChildView.h"
#include "liveview/CameraView.h"
#include "runtime/RunState.h"
#include "support/WaitUntil.h"

namespace recordtest {

// Both views and a window record that points at them, published in g_mainFrame.
class Views final {
public:
    Views();
    ~Views();
    Views(const Views&) = delete;
    Views& operator=(const Views&) = delete;

    CameraView camera;
    CChartChildView chart;
    MainFrameState frame;

    Json::Value results();
    Json::Value targetDoc();
    size_t chartSamples(int target);
};

// One packet: the JSON text (compact) and the payload, packed by the codec.
std::vector<uint8_t> packPacket(const Json::Value& json, const std::vector<uint8_t>& payload = {});
std::string compact(const Json::Value& json);

// Decodes the replies that arrive on fd (non-blocking reads until waitMs passes without the
// wanted count, or until count replies were read).
class ReplyReader final {
public:
    explicit ReplyReader(int fd);
    ~ReplyReader();
    ReplyReader(const ReplyReader&) = delete;
    ReplyReader& operator=(const ReplyReader&) = delete;
    // Reads until `count` replies in total have arrived or waitMs passed; returns all so far.
    const std::vector<Json::Value>& read(size_t count, int waitMs);
    // True when the peer closed the connection during a read.
    bool closed() const { return m_closed; }

private:
    static void onPacket(const char* json, uint32_t jsonLen, const uint8_t*, uint32_t, void* user);
    int m_fd;
    std::unique_ptr<uint8_t[]> m_decoder;
    std::vector<Json::Value> m_replies;
    bool m_closed = false;
};

using testsupport::waitUntil;

std::vector<uint8_t> readFile(const std::filesystem::path& path);
// Names of the files in the scratch "record" folder, sorted.
std::vector<std::string> recordFiles();
// Every regular file or link below root that is not inside root/record.
std::vector<std::string> filesOutsideRecord(const std::filesystem::path& root);

std::vector<uint8_t> bytesOf(size_t size, uint8_t seed);

} // namespace recordtest
