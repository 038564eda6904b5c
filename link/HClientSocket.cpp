/*
 * Implements a blocking IPv4 TCP client whose descriptor another thread may close while a call is
 * still using it. Connect creates the socket, connects it in non-blocking mode so the wait can be
 * bounded, then switches back to blocking mode. Send and Receive then run with time-outs cut to
 * whatever remains before the deadline set by SetDeadline. Each call brackets its use of the
 * descriptor with hold and release under m_holdLock. Close shuts the connection down at once but
 * leaves the close itself to the last release, and every failed connect, send or receive logs one
 * line and calls Close.
 */
#include "link/HClientSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/net/SocketUtil.h"
#include "runtime/HLog.h"
#include "runtime/Text.h"

namespace {

// Upper bound on the connect wait, which waitWithinDeadline may shorten: 5000 becomes 1200 when
// the deadline is 1200 ms away.
constexpr int CONNECT_WAIT_MS = 5000;

// Reads platform::lastSocketError itself, so it is called straight after the step that failed,
// before another socket call can replace the error.
void logSetupFailure(const char* host)
{
    const int error = platform::lastSocketError();
    LOGF(LOG_ERR, "%s, 设置SOCKET失败, %ld, %s\n", host, long{error},
         platform::socketErrorText(error).c_str());
}

} // namespace

HClientSocket::~HClientSocket()
{
    Close();
}

// Counts one more user of the current descriptor and returns it; a closed object returns -1
// without counting. Every non-negative result must be matched by exactly one release.
int HClientSocket::hold()
{
    std::lock_guard<std::mutex> guard(m_holdLock);
    const int fd = m_socket.load();
    if (fd >= 0)
        ++m_holders;
    return fd;
}

// A -1 from hold was never counted, so it is ignored here. When the count drops to zero, the
// descriptors that Close deferred are closed now.
void HClientSocket::release(int fd)
{
    if (fd < 0)
        return;
    std::lock_guard<std::mutex> guard(m_holdLock);
    if (--m_holders == 0) {
        for (int later : m_closeLater)
            ::close(later);
        m_closeLater.clear();
    }
}

void HClientSocket::Close()
{
    std::lock_guard<std::mutex> guard(m_holdLock);
    // exchange lets only one of two racing Close calls receive the number; the other sees -1 and
    // returns.
    const int fd = m_socket.exchange(-1);
    if (fd < 0)
        return;
    // Shutting down is what wakes a call blocked on the socket in another thread.
    ::shutdown(fd, SHUT_RDWR);
    // Deferred numbers wait in m_closeLater until release brings m_holders back to zero.
    if (m_holders == 0)
        ::close(fd);
    else
        m_closeLater.push_back(fd);
}

// Polls for POLLIN and repeats the poll when a signal interrupts it. A closed object, a time-out
// and a poll error all give false.
bool HClientSocket::WaitReadable(int waitMs)
{
    const int fd = hold();
    if (fd < 0)
        return false;
    pollfd entry{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, waitMs);
    } while (ready < 0 && errno == EINTR);
    release(fd);
    return ready > 0;
}

// Example: with the deadline at tick 10000, now at 9300 and a limit of 5000, the result is 700.
// With now at 10000 or later it is 0, and with no deadline set (0) it is the full limit.
int HClientSocket::waitWithinDeadline(int limitMs) const
{
    const uint64_t deadline = m_deadlineMs.load();
    if (deadline == 0)
        return limitMs;
    const uint64_t now = platform::tickCountMs();
    if (now >= deadline)
        return 0;
    return static_cast<int>(std::min<uint64_t>(uint64_t(limitMs), deadline - now));
}

// At most 15 bytes of host are recorded before any earlier connection is closed. The new socket is
// then stored and connected while held, so a Close from another thread during the connect wait
// shuts it down. localAddress stays empty unless the connect succeeds.
bool HClientSocket::Connect(const char* host, uint16_t port)
{
    m_localAddress[0] = '\0';
    m_host[0] = '\0';
    if (host == nullptr) {
        LOGF(LOG_ERR, "主机IP地址不能为空\n");
        Close();
        return false;
    }
    copyUtf8(m_host, sizeof m_host, std::string_view(host, strnlen(host, sizeof m_host - 1)));
    // A second Connect on an open object must not leak the first connection.
    Close();

    const int created = platform::openTcpSocket();
    if (created < 0) {
        logSetupFailure(host);
        return false;
    }
    // Stored before hold so that hold counts it; from here on a concurrent Close reaches this
    // socket.
    m_socket.store(created);
    const int fd = hold();
    const bool connected = connectHeld(fd, host, port);
    release(fd);
    if (!connected)
        Close();
    return connected;
}

// Sets the send and receive time-outs, resolves the host, and connects in non-blocking mode so the
// wait is bounded by CONNECT_WAIT_MS and the deadline. Blocking mode is restored before true is
// returned; on any false return Connect closes the socket.
bool HClientSocket::connectHeld(int fd, const char* host, uint16_t port)
{
    platform::setReceiveTimeoutMs(fd, TIMEOUT_MS);
    platform::setSendTimeoutMs(fd, TIMEOUT_MS);

    // An unresolvable name fails here: connecting to an all-zero address would reach this
    // machine on Linux instead of failing.
    uint32_t address = 0;
    std::string why;
    if (!platform::resolveIpv4(host, &address, &why)) {
        LOGF(LOG_ERR, "%s:%d, 连接目标失败, %s\n", host, port, why.c_str());
        return false;
    }

    if (!platform::setNonBlocking(fd, true)) {
        logSetupFailure(host);
        return false;
    }

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 &&
        errno != EINPROGRESS) {
        // Refused at once: waiting for writability would then have nothing left to report.
        error = errno;
    } else {
        // A deadline that has already passed gives 0, and the connect is then reported as timed
        // out without waiting at all.
        const int waitMs = waitWithinDeadline(CONNECT_WAIT_MS);
        const int ready = waitMs > 0 ? platform::waitConnected(fd, waitMs, &error) : 0;
        if (ready == 0) {
            LOGF(LOG_WRN, "%s:%d, 连接目标失败, 连接超时\n", host, port);
            return false;
        }
        // A negative result means the wait itself failed, so its reason comes from the last socket
        // error.
        if (ready < 0)
            error = platform::lastSocketError();
    }
    if (error != 0) {
        LOGF(LOG_ERR, "%s:%d, 连接目标失败, %s\n", host, port,
             platform::socketErrorText(error).c_str());
        return false;
    }

    // Send and Receive depend on blocking mode with socket time-outs, so blocking mode is switched
    // back on here.
    if (!platform::setNonBlocking(fd, false)) {
        logSetupFailure(host);
        return false;
    }

    sockaddr_in local{};
    socklen_t length = sizeof local;
    // A failed getsockname only leaves localAddress empty; the connection still counts as made.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        platform::formatIpv4(local.sin_addr.s_addr, m_localAddress);

    // address is in network byte order, so its bytes in memory are the dotted parts in order.
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    LOGF(LOG_DBG, "已连接到: %s(%d.%d.%d.%d:%d)\n", host, b[0], b[1], b[2], b[3], port);
    return true;
}

// A length of 0 or less sends nothing and leaves result at 0, so it takes the failure path: it
// logs, closes and returns 0. Otherwise sent is returned only when the last send call gave bytes.
int HClientSocket::Send(const void* data, int length)
{
    const int fd = hold();
    // A short send is continued: the peer would otherwise see a cut packet and lose sync.
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    const auto* p = static_cast<const char*>(data);
    int sent = 0;
    ssize_t result = 0;
    int error = 0;
    while (sent < length) {
        // A zero time-out would mean none at all; past the deadline nothing more is sent.
        const int waitMs = waitWithinDeadline(TIMEOUT_MS);
        if (waitMs == 0) {
            result = -1;
            error = ETIMEDOUT;
            break;
        }
        platform::setSendTimeoutMs(fd, waitMs);
        result = ::send(fd, p + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (result > 0)
            sent += static_cast<int>(result);
        else if (result == 0 || errno != EINTR)
            break;
    }
    // The ETIMEDOUT set for a passed deadline is kept; any other failure takes its error from the
    // failed send.
    if (result < 0 && error == 0)
        error = platform::lastSocketError();
    release(fd);
    if (result > 0)
        return sent;

    LOGF(LOG_ERR, "向%s发送数据失败, ret:%d, %ld, %s\n", m_host, static_cast<int>(result),
         long{error}, platform::socketErrorText(error).c_str());
    Close();
    return static_cast<int>(result);
}

// Makes a single recv of up to RECEIVE_SIZE bytes, with the receive time-out cut to the time left.
// Partial data is not gathered here, so callers assemble a message over several calls. A passed
// deadline skips recv and reports -1 with ETIMEDOUT.
int HClientSocket::Receive(void* buffer)
{
    const int fd = hold();
    const int waitMs = waitWithinDeadline(TIMEOUT_MS);
    ssize_t result = -1;
    int error = ETIMEDOUT;
    if (waitMs > 0) {
        platform::setReceiveTimeoutMs(fd, waitMs);
        do {
            result = ::recv(fd, buffer, RECEIVE_SIZE, 0);
        } while (result < 0 && errno == EINTR);
        // A peer that closed leaves no error code behind, so the line shows none.
        error = result < 0 ? platform::lastSocketError() : 0;
    }
    release(fd);
    if (result > 0)
        return static_cast<int>(result);

    LOGF(LOG_ERR, "从%s接收数据失败, ret:%d, %ld, %s\n", m_host, static_cast<int>(result),
         long{error}, platform::socketErrorText(error).c_str());
    Close();
    return static_cast<int>(result);
}
