#pragma once

// Small POSIX socket helpers shared by the link classes, the record server and the simulator.

#include <atomic>
#include <cstdint>
#include <string>

namespace platform {

// "%d: %s" from errno and strerror; empty when errno is 0.
std::string socketErrorText(int error);

// The calling thread's last socket error (errno).
int lastSocketError();

// Hands the descriptor over atomically, shuts it down (waking a blocked receive in another
// thread) and closes it. Only the caller that took a valid descriptor closes it. While a
// SocketHold holds the descriptor, the close is left to the hold's end.
void closeSocketOnce(std::atomic<int>& socket);

// Holds the descriptor in a shared socket for one call on it from another thread than the one
// that may close it. A closeSocketOnce meanwhile shuts the connection down at once (the call
// fails rather than blocks) but the number stays open until the last hold ends, so the call
// can never reach a new socket that reused the number.
class SocketHold final {
public:
    explicit SocketHold(std::atomic<int>& socket);
    ~SocketHold();
    SocketHold(const SocketHold&) = delete;
    SocketHold& operator=(const SocketHold&) = delete;

    // The held descriptor, -1 when the socket was already closed.
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Turns on TCP keep-alive probes: the first after idleS seconds of silence, then every
// intervalS seconds, and the connection fails after count unanswered probes.
bool enableKeepAlive(int fd, int idleS, int intervalS, int count);

// SO_RCVTIMEO / SO_SNDTIMEO in milliseconds (0 waits forever).
bool setReceiveTimeoutMs(int fd, int timeoutMs);
bool setSendTimeoutMs(int fd, int timeoutMs);

bool setNonBlocking(int fd, bool nonBlocking);

// An IPv4 stream socket that is not inherited by child processes; -1 on failure (errno set).
int openTcpSocket();

// Waits until a non-blocking connect has finished, at most timeoutMs. Returns 1 when it
// completed (then *error holds SO_ERROR: 0 for connected), 0 on time-out, -1 when the wait
// itself failed (errno set).
int waitConnected(int fd, int timeoutMs, int* error);

// The IPv4 address of host (dotted text or a name, first address of the look-up), in network
// byte order. On failure returns false and *error holds a "%d: %s" text of the reason.
bool resolveIpv4(const char* host, uint32_t* address, std::string* error);

// "%d.%d.%d.%d" of an address in network byte order, into 16 bytes.
void formatIpv4(uint32_t address, char (&text)[16]);

} // namespace platform
