#pragma once

// Small POSIX socket helpers for the simulator: every socket is non-blocking and every wait
// is a poll that also watches the stop signal, so no thread can hang past stop().

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace camsim {

// A file descriptor owned once.
class Fd final {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : m_fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// Raised once; its descriptor then stays readable for every poll that includes it.
class StopSignal final {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void raise();
    // Makes the signal usable again; only while no thread waits on it.
    void rearm();
    bool raised() const { return m_raised.load(); }
    int fd() const { return m_pipe[0]; }

private:
    int m_pipe[2] = {-1, -1};
    std::atomic<bool> m_raised{false};
};

// A counter one thread waits on (poll) and others bump to wake it.
class WakeEvent final {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    void notify();
    void drain();
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

enum class IoResult { Ok, Timeout, Stopped, Closed, Error };

bool parseIpv4(const std::string& text, uint32_t& networkOrder);

// A listening socket bound to address:port (port 0: the system picks one).
Fd listenOn(const std::string& address, uint16_t port, std::string& error);
uint16_t localPort(int fd);
// "a.b.c.d:port" of the other end, or "?".
std::string peerText(int fd);

// Waits up to timeoutMs for a connection. Timeout, Stopped, Ok (accepted set) or Error.
IoResult acceptOne(int listenFd, const StopSignal& stop, int timeoutMs, Fd& accepted);

// Connects to host:port (dotted IPv4), first binding the local end to source when it is not
// empty. Waits at most timeoutMs.
IoResult connectTo(const std::string& host, uint16_t port, const std::string& source,
                   const StopSignal& stop, int timeoutMs, Fd& out, std::string& error);

// Sends all bytes, waiting at most timeoutMs for the peer to make room each time it stalls.
IoResult sendAll(int fd, const uint8_t* data, size_t length, const StopSignal& stop, int timeoutMs);

// Waits until fd (and optionally extraFd) is readable. Ok means fd is readable.
IoResult waitReadable(int fd, const StopSignal& stop, int timeoutMs, int extraFd = -1,
                      bool* extraReady = nullptr);

// Waits timeoutMs unless stop is raised first. False when stopped.
bool sleepUnlessStopped(const StopSignal& stop, int timeoutMs);

// Ends a connection without losing what was sent: signals the end of the stream, then waits up
// to timeoutMs (not cut short by the stop signal) until the peer's system has acknowledged
// every byte, reading and dropping whatever the peer still sends (unread bytes would make the
// close a reset that throws away data still on its way). True when everything arrived.
bool finishSending(int fd, int timeoutMs);

// One non-blocking receive: > 0 bytes, 0 closed by the peer, -1 nothing to read now, -2 error.
long receiveSome(int fd, uint8_t* buffer, size_t size);

} // namespace camsim
