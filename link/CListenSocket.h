#pragma once

// The listening end of the record connection the camera opens to the client.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "link/Ports.h"

class CListenSocket {
public:
    // Port 0 lets the system choose (tests); port() then tells which one was bound.
    explicit CListenSocket(uint16_t port = RECORD_PORT);
    virtual ~CListenSocket();
    CListenSocket(const CListenSocket&) = delete;
    CListenSocket& operator=(const CListenSocket&) = delete;

    bool StartListening();
    // Blocks until a peer connects; writes its dotted address into peerAddress (16 bytes).
    // Returns the connected descriptor, or -1 (then the listener is closed and not listening).
    int Accept(char* peerAddress);
    // True when a connection waits to be accepted (Accept then returns without blocking).
    bool HasPendingConnection() const;
    // Wakes a blocked Accept from another thread; the next StartListening opens it again.
    // Also when it comes before the listener is listening: the first Accept after it returns
    // -1 at once.
    void Shutdown();

    bool isListening() const { return m_listening.load() != 0; }
    // The port actually bound (differs from the requested one when that was 0).
    uint16_t port() const { return m_port.load(); }

private:
    // Held while the listening descriptor is replaced, closed or shut down (never across the
    // blocking accept), so Shutdown cannot reach a number that was closed and handed out again.
    std::mutex m_lock;
    std::atomic<int> m_listenSocket{-1};
    bool m_shutdownPending = false; // under m_lock; set by Shutdown, taken by a failing Accept
    std::atomic<int> m_listening{0};
    std::atomic<uint16_t> m_port;
};

extern CListenSocket g_listener;
