/*
 * Wraps POSIX sockets, a pipe and an eventfd for the simulator's threads. Every socket is opened
 * non-blocking, and each wait is a poll that also watches the stop pipe's read end, so raising the
 * StopSignal ends accepts, connects, sends, reads and sleeps promptly; finishSending is the only
 * wait that ignores it. Fd owns one descriptor and shuts it down before closing it. WakeEvent is
 * an eventfd counter that notify bumps and drain clears. The remaining helpers turn poll results
 * and errno values into IoResult codes and the error texts that callers log.
 */
#include "sim/SimSocket.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace camsim {

namespace {

using Clock = std::chrono::steady_clock;

// The value is clamped at 0 so that a passed deadline gives poll a zero timeout, never a negative
// one, which would mean waiting forever.
int remainingMs(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Polls fd for events together with the stop signal. Ok, Timeout, Stopped or Error.
IoResult pollOne(int fd, short events, const StopSignal& stop, int timeoutMs)
{
    pollfd fds[2] = {{fd, events, 0}, {stop.fd(), POLLIN, 0}};
    // The deadline is fixed once, so a poll restarted after EINTR waits only for what is left of
    // timeoutMs.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (stop.raised())
            return IoResult::Stopped;
        const int ready = poll(fds, 2, remainingMs(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return IoResult::Error;
        }
        // Stop is checked before fd's own events, so it wins even when fd is ready as well.
        if (fds[1].revents)
            return IoResult::Stopped;
        if (ready == 0)
            return IoResult::Timeout;
        // Any event on fd, including POLLERR or POLLHUP, counts as Ok; the caller's next socket
        // call shows what actually happened.
        return IoResult::Ok;
    }
}

std::string errorText(const char* what)
{
    // errno is read when this is called, so it must run before any other call can change errno.
    return std::string(what) + ": " + strerror(errno);
}

} // namespace

void Fd::reset(int fd)
{
    if (m_fd >= 0) {
        // shutdown ends the connection for the peer and for every other holder of the socket, not
        // just for this descriptor.
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
    }
    m_fd = fd;
}

StopSignal::StopSignal()
{
    // When creating the pipe fails, both ends stay -1; poll ignores a negative descriptor, so only
    // the raised() checks made before each poll can then see a stop.
    if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_pipe[0] = m_pipe[1] = -1;
}

StopSignal::~StopSignal()
{
    for (int fd : m_pipe) {
        if (fd >= 0)
            close(fd);
    }
}

void StopSignal::raise()
{
    // exchange lets only the first raise write the byte, so repeated raises never fill the
    // non-blocking pipe.
    if (m_raised.exchange(true))
        return;
    const char byte = 1;
    // Never read: the pipe stays readable, so every current and later poll wakes.
    [[maybe_unused]] const ssize_t n = write(m_pipe[1], &byte, 1);
}

void StopSignal::rearm()
{
    char bytes[16];
    // The pipe is non-blocking, so this loop ends once read returns -1 with EAGAIN, or 0.
    while (read(m_pipe[0], bytes, sizeof bytes) > 0) {
    }
    m_raised = false;
}

// The count starts at 0; the descriptor is readable, and so wakes a poll, while the count is not
// zero.
WakeEvent::WakeEvent() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent()
{
    if (m_fd >= 0)
        close(m_fd);
}

void WakeEvent::notify()
{
    const uint64_t one = 1;
    // A failed write is ignored: it can only fail when the count is already at its maximum, and
    // the descriptor is then readable anyway.
    [[maybe_unused]] const ssize_t n = write(m_fd, &one, sizeof one);
}

void WakeEvent::drain()
{
    uint64_t value = 0;
    // One read returns the whole count and resets it to 0, so any number of notify calls since the
    // last drain count as a single wake.
    [[maybe_unused]] const ssize_t n = read(m_fd, &value, sizeof value);
}

bool parseIpv4(const std::string& text, uint32_t& networkOrder)
{
    in_addr address{};
    // inet_pton takes only dotted IPv4 text; host names and IPv6 give false and leave networkOrder
    // untouched.
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
        return false;
    networkOrder = address.s_addr;
    return true;
}

Fd listenOn(const std::string& address, uint16_t port, std::string& error)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (!parseIpv4(address, local.sin_addr.s_addr)) {
        error = "not an IPv4 address: " + address;
        return Fd();
    }
    Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        error = errorText("socket");
        return Fd();
    }
    const int on = 1;
    // SO_REUSEADDR lets a restarted simulator bind the port while old connections are still in
    // TIME_WAIT; a failure here is ignored.
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        error = errorText("bind");
        return Fd();
    }
    // Up to 16 connections may wait in the backlog before acceptOne takes them.
    if (listen(fd.get(), 16) != 0) {
        error = errorText("listen");
        return Fd();
    }
    return fd;
}

uint16_t localPort(int fd)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // A bound socket never has port 0, so 0 signals failure.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

std::string peerText(int fd)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return "?";
    // The buffer starts as "?" so a failed inet_ntop still yields "?" before the port.
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

IoResult acceptOne(int listenFd, const StopSignal& stop, int timeoutMs, Fd& accepted)
{
    const IoResult waited = pollOne(listenFd, POLLIN, stop, timeoutMs);
    if (waited != IoResult::Ok)
        return waited;
    // If the pending connection vanishes between poll and accept4, the non-blocking accept fails
    // with EAGAIN or ECONNABORTED, which maps to Timeout below so the caller simply waits again.
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        // A connection reset before it was accepted is not a listener failure.
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR
                   ? IoResult::Timeout
                   : IoResult::Error;
    }
    const int on = 1;
    // TCP_NODELAY sends small packets at once instead of holding them back to merge them with
    // later data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    accepted = Fd(fd);
    return IoResult::Ok;
}

IoResult connectTo(const std::string& host, uint16_t port, const std::string& source,
                   const StopSignal& stop, int timeoutMs, Fd& out, std::string& error)
{
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    if (!parseIpv4(host, remote.sin_addr.s_addr)) {
        error = "not an IPv4 address: " + host;
        return IoResult::Error;
    }
    Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        error = errorText("socket");
        return IoResult::Error;
    }
    if (!source.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        // The local port is left 0, so the system picks it; only the source address is fixed.
        if (!parseIpv4(source, local.sin_addr.s_addr) ||
            bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            error = errorText(("bind " + source).c_str());
            return IoResult::Error;
        }
    }
    // A non-blocking connect normally fails with EINPROGRESS; the outcome is then awaited as
    // writability.
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 &&
        errno != EINPROGRESS) {
        error = errorText("connect");
        return IoResult::Error;
    }
    const IoResult waited = pollOne(fd.get(), POLLOUT, stop, timeoutMs);
    // Only a timeout sets an error text; a stop returns Stopped without one.
    if (waited == IoResult::Timeout)
        error = "connect timed out";
    if (waited != IoResult::Ok)
        return waited;
    // Linux reports a refused connect as writable; the outcome is in SO_ERROR.
    int soError = 0;
    socklen_t length = sizeof soError;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soError, &length) != 0 || soError != 0) {
        // soError is copied into errno so that errorText prints the reason the connect failed.
        errno = soError;
        error = errorText("connect");
        return IoResult::Error;
    }
    const int on = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    out = std::move(fd);
    return IoResult::Ok;
}

IoResult sendAll(int fd, const uint8_t* data, size_t length, const StopSignal& stop, int timeoutMs)
{
    size_t sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL makes a closed peer give EPIPE instead of a SIGPIPE that would end the
        // process.
        const ssize_t n = send(fd, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return errno == EPIPE || errno == ECONNRESET ? IoResult::Closed : IoResult::Error;
        // The send buffer is full. Each stall gets a fresh timeoutMs, so the whole send can take
        // longer than timeoutMs in total.
        const IoResult waited = pollOne(fd, POLLOUT, stop, timeoutMs);
        if (waited != IoResult::Ok)
            return waited;
    }
    return IoResult::Ok;
}

IoResult waitReadable(int fd, const StopSignal& stop, int timeoutMs, int extraFd, bool* extraReady)
{
    pollfd fds[3] = {{fd, POLLIN, 0}, {stop.fd(), POLLIN, 0}, {extraFd, POLLIN, 0}};
    // With a negative extraFd only the first two entries are polled.
    const nfds_t count = extraFd >= 0 ? 3 : 2;
    if (extraReady)
        *extraReady = false;
    for (;;) {
        if (stop.raised())
            return IoResult::Stopped;
        // timeoutMs starts over after an EINTR, and a negative value waits with no limit.
        const int ready = poll(fds, count, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return IoResult::Error;
        }
        if (fds[1].revents)
            return IoResult::Stopped;
        // extraReady is set even when fd is readable too, so the caller can handle both from one
        // call; with only extraFd ready the result is Timeout.
        if (count == 3 && fds[2].revents && extraReady)
            *extraReady = true;
        if (fds[0].revents)
            return IoResult::Ok;
        return IoResult::Timeout;
    }
}

bool sleepUnlessStopped(const StopSignal& stop, int timeoutMs)
{
    pollfd fds[1] = {{stop.fd(), POLLIN, 0}};
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stop.raised()) {
        const int left = remainingMs(deadline);
        if (left == 0)
            return true;
        // A positive result can only come from the stop pipe. A poll error or EINTR loops, and the
        // remaining time is worked out again from the deadline.
        if (poll(fds, 1, left) > 0)
            return false;
    }
    return false;
}

long receiveSome(int fd, uint8_t* buffer, size_t size)
{
    for (;;) {
        const ssize_t n = recv(fd, buffer, size, 0);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        // -1 means nothing to read right now; -2 is any other failure, including a reset.
        return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : -2;
    }
}

bool finishSending(int fd, int timeoutMs)
{
    // SHUT_WR queues a FIN after the data already sent, and the socket can still receive.
    shutdown(fd, SHUT_WR);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t sink[4096];
    bool peerClosed = false;
    for (;;) {
        int unacknowledged = 0;
        // SIOCOUTQ is the Linux count of bytes sent but not yet acknowledged by the peer; 0 means
        // everything arrived.
        if (ioctl(fd, SIOCOUTQ, &unacknowledged) != 0)
            return false;
        if (unacknowledged == 0)
            return true;
        const int left = remainingMs(deadline);
        if (left == 0)
            return false;
        if (peerClosed) {
            // Nothing more to read; only a reset (pending error) can still end the wait early.
            int error = 0;
            socklen_t length = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
                return false;
            // A poll with no descriptors is a plain sleep of up to 10 ms before the queue is
            // checked again.
            poll(nullptr, 0, std::min(left, 10));
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        // The 10 ms slices keep the send queue checked often even when the peer sends nothing.
        if (poll(&p, 1, std::min(left, 10)) <= 0)
            continue;
        const long n = receiveSome(fd, sink, sizeof sink);
        if (n == -2)
            return false;
        // After the peer's end of stream, POLLIN would stay set for good, so input is no longer
        // polled and the loop does not spin.
        peerClosed = n == 0;
    }
}

} // namespace camsim
