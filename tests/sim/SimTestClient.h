#pragma once

// A tiny blocking client for the simulator's tests: plain sockets with time-outs, packets
// through the simulator's own envcodec-based reader, and a libjpeg probe of the images.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "support/WaitUntil.h"

#include "sim/PacketReader.h"

namespace simtest {

// A connected or accepted socket; closes on destruction.
class Socket final {
public:
    Socket() = default;
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket();
    Socket(Socket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void close();

private:
    int m_fd = -1;
};

// receiveBuffer > 0 shrinks the socket's receive buffer first (a reader that stalls quickly).
Socket connectTo(uint16_t port, const char* host = "127.0.0.1", int receiveBuffer = 0);
bool sendAll(const Socket& s, const std::vector<uint8_t>& bytes);
bool sendJson(const Socket& s, const Json::Value& json);

// Reads packets with one reader per connection; waits at most timeoutMs for the next one.
class PacketStream final {
public:
    explicit PacketStream(uint32_t capacity = 16 * 1024 * 1024) : m_reader(capacity, true) {}
    std::optional<camsim::ReceivedPacket> next(const Socket& s, int timeoutMs);
    // Parsed JSON of the next packet; null value when none came or it did not parse.
    Json::Value nextJson(const Socket& s, int timeoutMs, std::vector<uint8_t>* payload = nullptr);
    void reset();
    bool closedByPeer() const { return m_closed; }
    size_t bytesRead() const { return m_bytes; }
    const std::vector<uint8_t>& firstBytes() const { return m_first; }

private:
    camsim::PacketReader m_reader;
    std::vector<camsim::ReceivedPacket> m_ready;
    bool m_closed = false;
    size_t m_bytes = 0;
    std::vector<uint8_t> m_first; // the first bytes seen on the connection
};

// Reads whatever arrives until the peer closes or timeoutMs pass; true when it closed.
bool readUntilClosed(const Socket& s, int timeoutMs, std::vector<uint8_t>& bytes);

// A listening socket on 127.0.0.1 with an ephemeral port, standing in for the record server.
class Listener final {
public:
    Listener();
    uint16_t port() const { return m_port; }
    // The next connection within timeoutMs; peer receives its dotted address.
    Socket accept(int timeoutMs, std::string* peer = nullptr);

private:
    Socket m_socket;
    uint16_t m_port = 0;
};

struct JpegInfo {
    bool decoded = false; // the whole image decoded without a fatal error
    int width = 0;
    int height = 0;
    int components = 0;
};
JpegInfo probeJpeg(const uint8_t* data, size_t size);

Json::Value parse(const std::string& text);
using testsupport::waitUntil;

} // namespace simtest
