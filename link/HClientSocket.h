#pragma once

// A blocking IPv4 TCP client with a bounded connect wait and 5 s send/receive time-outs.
// Every failure is logged once and leaves the object closed.

#include <atomic>
#include <cstdint>

class HClientSocket {
public:
    static constexpr int RECEIVE_SIZE = 10240; // the most one Receive reads
    static constexpr int TIMEOUT_MS = 5000;

    HClientSocket() = default;
    virtual ~HClientSocket();
    HClientSocket(const HClientSocket&) = delete;
    HClientSocket& operator=(const HClientSocket&) = delete;

    bool Connect(const char* host, uint16_t port);
    // Returns the bytes sent (> 0) or the failing result (<= 0), after which the socket is closed.
    int Send(const void* data, int length);
    // Reads at most RECEIVE_SIZE bytes; <= 0 means closed, error or time-out (socket closed).
    int Receive(void* buffer);
    // Shuts down both directions and closes once, even when two threads race to close.
    void Close();

    bool isOpen() const { return m_socket.load() >= 0; }
    const char* localAddress() const { return m_localAddress; }
    const char* host() const { return m_host; }

private:
    std::atomic<int> m_socket{-1};
    char m_localAddress[16] = {};
    char m_host[16] = {};
};
