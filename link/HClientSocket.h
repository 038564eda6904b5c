#pragma once

// A blocking IPv4 TCP client with a bounded connect wait and 5 s send/receive time-outs.
// Every failure is logged once and leaves the object closed.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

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
    // True when a Receive would return at once (data, or the end of the connection) within
    // waitMs; 0 only looks.
    bool WaitReadable(int waitMs);

    // Bounds all that follows until ClearDeadline (tick of platform::tickCountMs): the connect
    // wait, each send and each receive get at most the time left, and once it has passed they
    // fail as timed out. A peer that trickles bytes cannot stretch an exchange that way.
    void SetDeadline(uint64_t tickMs) { m_deadlineMs.store(tickMs); }
    void ClearDeadline() { m_deadlineMs.store(0); }

    bool isOpen() const { return m_socket.load() >= 0; }
    const char* localAddress() const { return m_localAddress; }
    const char* host() const { return m_host; }

private:
    // A call that is using the descriptor holds it; a Close from another thread meanwhile shuts
    // the connection down (which wakes the call) and leaves the close itself to the last holder,
    // so the number can never be reused by another socket under a call still running on it.
    int hold();
    void release(int fd);
    bool connectHeld(int fd, const char* host, uint16_t port);
    // The wait a call may take: limitMs, or less when the deadline is nearer; 0 when passed.
    int waitWithinDeadline(int limitMs) const;

    std::atomic<int> m_socket{-1};
    std::atomic<uint64_t> m_deadlineMs{0};
    std::mutex m_holdLock;
    int m_holders = 0;
    std::vector<int> m_closeLater;
    char m_localAddress[16] = {};
    char m_host[16] = {};
};
