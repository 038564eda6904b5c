/*
 * POSIX socket helpers, plus a registry that keeps a shared descriptor number from being reused
 * while another thread still uses it. A SocketHold registers the descriptor it reads from a shared
 * atomic. closeSocketOnce swaps the atomic to -1 and shuts the connection down; it closes the
 * number at once, or, when holds exist, marks it so the last hold's destructor closes it. Both
 * sides work under one mutex, so a hold either sees -1 or is registered before the closer looks.
 * The rest are stateless wrappers for timeouts, keep-alive, non-blocking connects and IPv4
 * addresses.
 */
#include "platform/net/SocketUtil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

bool setTimeoutMs(int fd, int option, int timeoutMs)
{
    timeval tv{};
    tv.tv_sec = timeoutMs / 1000;
    // Example: 1500 ms gives 1 second and 500000 microseconds.
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// The descriptors that SocketHolds are using, and whether a close waits for their end. Few
// threads ever hold at once, so a short list under one lock does.
struct HeldSocket {
    int fd = -1;
    // Number of live SocketHolds on fd; the entry is removed when it reaches 0.
    int holders = 0;
    // Set by closeSocketOnce while holds exist; the last hold then closes fd.
    bool closePending = false;
};

std::mutex& holdLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<HeldSocket>& heldSockets()
{
    static std::vector<HeldSocket> held;
    return held;
}

// Called only with holdLock held; a linear search over the few entries.
HeldSocket* findHeld(int fd)
{
    for (HeldSocket& entry : heldSockets()) {
        if (entry.fd == fd)
            return &entry;
    }
    return nullptr;
}

int64_t monotonicMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // A monotonic clock, so a change of the wall clock cannot stretch or cut a waitConnected
    // deadline.
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

std::string socketErrorText(int error)
{
    if (error == 0)
        return {};
    char text[512];
    // strerror_r (GNU) may or may not use the buffer it is given.
    char message[256];
    // The GNU form returns the text pointer, which may point to a static string instead of
    // message, so why is printed rather than message.
    const char* why = ::strerror_r(error, message, sizeof message);
    // Example: ECONNREFUSED on Linux gives 111: Connection refused.
    std::snprintf(text, sizeof text, "%d: %s", error, why);
    return text;
}

int lastSocketError()
{
    return errno;
}

void closeSocketOnce(std::atomic<int>& socket)
{
    std::lock_guard<std::mutex> guard(holdLock());
    // The exchange under the lock lets only one caller get the valid number; later calls see -1
    // and return.
    const int fd = socket.exchange(-1);
    if (fd < 0)
        return;
    // Closing alone would not wake a receive blocked on fd in another thread on Linux.
    ::shutdown(fd, SHUT_RDWR);
    // A hold registered earlier keeps the number open. After the shutdown, its call on fd fails
    // instead of blocking.
    if (HeldSocket* held = findHeld(fd)) {
        held->closePending = true;
        return;
    }
    ::close(fd);
}

SocketHold::SocketHold(std::atomic<int>& socket)
{
    std::lock_guard<std::mutex> guard(holdLock());
    // Read under the same lock as closeSocketOnce, so either -1 is seen or the hold is registered
    // before the closer checks for holds.
    m_fd = socket.load();
    if (m_fd < 0)
        return;
    if (HeldSocket* held = findHeld(m_fd))
        ++held->holders;
    else
        heldSockets().push_back({m_fd, 1, false});
}

SocketHold::~SocketHold()
{
    if (m_fd < 0)
        return;
    std::lock_guard<std::mutex> guard(holdLock());
    std::vector<HeldSocket>& held = heldSockets();
    for (auto entry = held.begin(); entry != held.end(); ++entry) {
        // Only the last hold for this fd reaches the close and the erase; earlier ones just
        // decrement the count.
        if (entry->fd != m_fd || --entry->holders > 0)
            continue;
        if (entry->closePending)
            ::close(m_fd);
        held.erase(entry);
        return;
    }
}

bool enableKeepAlive(int fd, int idleS, int intervalS, int count)
{
    const int on = 1;
    // The && chain stops at the first refused option; options set before it stay set.
    return ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleS, sizeof idleS) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalS, sizeof intervalS) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) == 0;
}

bool setReceiveTimeoutMs(int fd, int timeoutMs)
{
    return setTimeoutMs(fd, SO_RCVTIMEO, timeoutMs);
}

bool setSendTimeoutMs(int fd, int timeoutMs)
{
    return setTimeoutMs(fd, SO_SNDTIMEO, timeoutMs);
}

bool setNonBlocking(int fd, bool nonBlocking)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return false;
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    // F_SETFL is skipped when the flag is already as wanted.
    return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

int openTcpSocket()
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

int waitConnected(int fd, int timeoutMs, int* error)
{
    const int64_t deadline = monotonicMs() + timeoutMs;
    for (;;) {
        pollfd entry{fd, POLLOUT, 0};
        const int64_t left = deadline - monotonicMs();
        // The remaining time is recomputed on each pass, so a retry after EINTR keeps the original
        // deadline. Once past it, poll is asked not to wait.
        const int ready = ::poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready < 0 && errno == EINTR)
            continue;
        // 0 is the time-out; -1 is a failed poll with errno set.
        if (ready <= 0)
            return ready;
        // Linux reports a refused connect as writable; only SO_ERROR tells the two apart.
        int soError = 0;
        socklen_t length = sizeof soError;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0)
            return -1;
        *error = soError;
        return 1;
    }
}

bool resolveIpv4(const char* host, uint32_t* address, std::string* error)
{
    in_addr parsed{};
    // Dotted text is taken directly, without a name look-up.
    if (::inet_pton(AF_INET, host, &parsed) == 1) {
        *address = parsed.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host, nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        // EAI_SYSTEM means the cause is in errno; other codes get their own text from
        // gai_strerror.
        if (rc == EAI_SYSTEM) {
            *error = socketErrorText(errno);
        } else {
            char text[512];
            std::snprintf(text, sizeof text, "%d: %s", rc, ::gai_strerror(rc));
            *error = text;
        }
        if (found)
            ::freeaddrinfo(found);
        return false;
    }
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return true;
}

void formatIpv4(uint32_t address, char (&text)[16])
{
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

} // namespace platform
