/*
 * Helpers for the record tests: Views publishes a frame holding a camera view and a chart view,
 * packPacket and ReplyReader encode requests and decode replies with the same codec, and the file
 * helpers read what the server wrote below the current directory.
 */
#include "RecordTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/FrameRecordViews.h"
#include "envcodec/envcodec.h"
#include "runtime/HLock.h"

namespace fs = std::filesystem;

namespace recordtest {

Views::Views()
{
    frame.cameraView = &camera;
    frame.chartView = &chart;
    g_mainFrame.store(&frame);
    installFrameRecordViews();
}

Views::~Views()
{
    // Clears the global before the members are destroyed, so it never points at a dead frame.
    g_mainFrame.store(nullptr);
}

Json::Value Views::results()
{
    // The copy is taken under the view's lock, so a writer holding the same lock cannot change it
    // mid-copy.
    HLockGuard guard(camera);
    return camera.m_results;
}

Json::Value Views::targetDoc()
{
    HLockGuard guard(camera);
    return camera.m_targetDoc;
}

size_t Views::chartSamples(int target)
{
    HLockGuard guard(chart);
    return chart.m_series[static_cast<size_t>(target)].size();
}

std::string compact(const Json::Value& json)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, json);
}

std::vector<uint8_t> packPacket(const Json::Value& json, const std::vector<uint8_t>& payload)
{
    const std::string text = compact(json);
    // 256 spare bytes over text and payload leave room for the codec's framing; the buffer is cut
    // to the packed length afterwards.
    std::vector<uint8_t> packet(text.size() + payload.size() + 256);
    const uint32_t length = envcodec_pack(packet.data(), static_cast<uint32_t>(packet.size()),
                                          text.c_str(), payload.empty() ? nullptr : payload.data(),
                                          static_cast<uint32_t>(payload.size()));
    packet.resize(length);
    return packet;
}

ReplyReader::ReplyReader(int fd) : m_fd(fd), m_decoder(new uint8_t[1 << 16])
{
    envcodec_reset(m_decoder.get(), 1 << 16);
    envcodec_set_callback(m_decoder.get(), &ReplyReader::onPacket, this);
}

ReplyReader::~ReplyReader() = default;

void ReplyReader::onPacket(const char* json, uint32_t jsonLen, const uint8_t*, uint32_t, void* user)
{
    auto* self = static_cast<ReplyReader*>(user);
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    // The last byte counted in jsonLen is left out of the parse; a reply that does not parse is
    // kept as a string value, so it still counts toward read's total.
    if (!reader->parse(json, json + (jsonLen > 0 ? jsonLen - 1 : 0), &value, &errors))
        value = Json::Value("unparsable reply");
    self->m_replies.push_back(value);
}

const std::vector<Json::Value>& ReplyReader::read(size_t count, int waitMs)
{
    // count is a total: read(1, 0) returns at once when one reply is already held, and read(2,
    // 300) waits up to 300 ms for a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    uint8_t buffer[4096];
    while (m_replies.size() < count && !m_closed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd entry{m_fd, POLLIN, 0};
        // A timeout or poll error ends the wait; a zero-byte receive or a hard error marks the
        // connection closed for good.
        if (::poll(&entry, 1, static_cast<int>(std::max<int64_t>(left, 0))) <= 0)
            break;
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            m_closed = true;
            break;
        }
        envcodec_feed(m_decoder.get(), buffer, static_cast<uint32_t>(n));
    }
    return m_replies;
}

std::vector<uint8_t> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> recordFiles()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("record", error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> filesOutsideRecord(const fs::path& root)
{
    std::vector<std::string> outside;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory() && !entry.is_symlink())
            continue;
        const fs::path relative = fs::relative(entry.path(), root);
        // Only paths of exactly two parts under record pass: record/a.jpg is inside, while
        // record/sub/a.jpg and x.jpg are reported; symlinks to directories count as files.
        if (relative.begin() == relative.end() || *relative.begin() != "record" ||
            std::distance(relative.begin(), relative.end()) != 2)
            outside.push_back(relative.string());
    }
    return outside;
}

std::vector<uint8_t> bytesOf(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    // A linear congruential step keeps the top byte each round, so the same size and seed always
    // give the same bytes and a test can regenerate what it sent.
    uint32_t state = 0x9e3779b9u ^ seed;
    for (uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

} // namespace recordtest
