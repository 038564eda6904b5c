#pragma once

// Test helpers for the device link: a logger writing into a scratch folder, and a tiny peer on
// a loopback port that runs a script on the one connection it accepts.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "envcodec/envcodec.h"
#include "runtime/HLog.h"
#include "support/ScratchDir.h"

namespace linktest {

using Bytes = std::vector<uint8_t>;

// A logger of its own per test; the lines are read back from its files.
class LogCapture {
public:
    LogCapture() { m_log = std::make_unique<HLog>(m_folder.path()); }
    ~LogCapture() { m_log.reset(); }

    std::string text() const
    {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.path())) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }

    // A line "[time]LEVEL: module at N: text..." whose text starts with the given one.
    bool has(const std::string& level, const std::string& module, const std::string& start) const
    {
        const std::string all = text();
        const std::string head = "]" + level + ": " + module + " at ";
        for (size_t at = all.find(head); at != std::string::npos; at = all.find(head, at + 1)) {
            size_t p = at + head.size();
            while (p < all.size() && std::isdigit(static_cast<unsigned char>(all[p])))
                ++p;
            if (all.compare(p, 2, ": ") == 0 && all.compare(p + 2, start.size(), start) == 0)
                return true;
        }
        return false;
    }

private:
    testsupport::ScratchDir m_folder{"torvex-link-log"};
    std::unique_ptr<HLog> m_log;
};

inline void sendAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        p += n;
        size -= size_t(n);
    }
}

// Sends bytes cut at the given offsets, each piece on its own after a short pause, so the
// receiver sees them in separate reads.
inline void sendInPieces(int fd, const Bytes& bytes, const std::vector<size_t>& cuts)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    size_t from = 0;
    for (size_t cut : cuts) {
        sendAll(fd, bytes.data() + from, cut - from);
        from = cut;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sendAll(fd, bytes.data() + from, bytes.size() - from);
}

inline Bytes packJson(const std::string& json)
{
    Bytes out(ENVCODEC_HEADER_SIZE + json.size() + 1);
    envcodec_pack(out.data(), uint32_t(out.size()), json.c_str(), nullptr, 0);
    return out;
}

// Reads until one packet has arrived and returns its JSON text ("" when the peer closed).
inline std::string receivePacketJson(int fd)
{
    std::vector<uint8_t> block(1 << 20);
    envcodec_reset(block.data(), uint32_t(block.size()));
    uint8_t piece[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
        if (n <= 0)
            return {};
        uint32_t jsonLen = 0;
        if (envcodec_parse(block.data(), piece, uint32_t(n), nullptr, nullptr, nullptr, &jsonLen,
                           nullptr, nullptr)) {
            const uint8_t* packet = envcodec_last_packet(block.data());
            return std::string(reinterpret_cast<const char*>(packet) + ENVCODEC_HEADER_SIZE,
                               jsonLen - 1);
        }
    }
}

// Blocks until the other side closes (or 10 s pass), discarding what arrives.
inline void waitForClose(int fd)
{
    char sink[1024];
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }
}

// Listens on 127.0.0.1 at a port of the system's choice, accepts one connection and runs the
// script on it in a thread of its own; the connection is closed when the script returns.
class TestPeer {
public:
    explicit TestPeer(std::function<void(int)> script, int backlog = 4)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, backlog);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        if (script)
            m_thread = std::thread([this, script] {
                pollfd p{m_listen, POLLIN, 0};
                if (::poll(&p, 1, 15000) != 1)
                    return;
                const int fd = ::accept(m_listen, nullptr, nullptr);
                if (fd < 0)
                    return;
                timeval tv{10, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                script(fd);
                ::close(fd);
            });
    }
    ~TestPeer()
    {
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    uint16_t port() const { return m_port; }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

// A loopback port where nothing listens: bound, then closed.
inline uint16_t unusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace linktest
