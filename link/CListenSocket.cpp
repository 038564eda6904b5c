#include "link/CListenSocket.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/SocketUtil.h"
#include "runtime/HLog.h"

CListenSocket g_listener;

CListenSocket::CListenSocket(uint16_t port) : m_port(port) {}

CListenSocket::~CListenSocket()
{
    platform::closeSocketOnce(m_listenSocket);
}

bool CListenSocket::StartListening()
{
    LOGF(LOG_MSG, "正在启动监听服务...\n");
    {
        std::lock_guard<std::mutex> guard(m_lock);
        platform::closeSocketOnce(m_listenSocket);
    }

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const int error = platform::lastSocketError();
        LOGF(LOG_ERR, "创建SOKET失败, %ld, %s\n", long{error},
             platform::socketErrorText(error).c_str());
        return false;
    }
    // Lets a restarted client bind again while the previous run's connections sit in
    // TIME_WAIT; a port another program listens on still fails to bind.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    const uint16_t port = m_port.load();
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        const int error = platform::lastSocketError();
        LOGF(LOG_ERR, "绑定端口(%d)失败, %ld, %s\n", port, long{error},
             platform::socketErrorText(error).c_str());
        ::close(fd);
        return false;
    }
    if (::listen(fd, SOMAXCONN) != 0) {
        const int error = platform::lastSocketError();
        LOGF(LOG_ERR, "监听端口(%d)失败, %ld, %s\n", port, long{error},
             platform::socketErrorText(error).c_str());
        ::close(fd);
        return false;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
        m_port.store(ntohs(bound.sin_port));

    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_listenSocket.store(fd);
        // A Shutdown that came while the socket was being opened found nothing to wake; it
        // acts now, so the Accept that follows returns instead of waiting for ever.
        if (m_shutdownPending)
            ::shutdown(fd, SHUT_RDWR);
    }
    LOGF(LOG_MSG, "监听端口(%d)服务已启动\n", m_port.load());
    m_listening.store(1);
    return true;
}

int CListenSocket::Accept(char* peerAddress)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd = -1;
    do {
        length = sizeof peer;
        fd = ::accept4(m_listenSocket.load(), reinterpret_cast<sockaddr*>(&peer), &length,
                       SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);

    if (fd >= 0) {
        if (peerAddress) {
            char text[16];
            platform::formatIpv4(peer.sin_addr.s_addr, text);
            std::snprintf(peerAddress, 16, "%s", text);
        }
        return fd;
    }
    const int error = platform::lastSocketError();
    bool woken = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        woken = std::exchange(m_shutdownPending, false);
        platform::closeSocketOnce(m_listenSocket);
    }
    // The wake-up at the end of every cycle is not a failure.
    LOGF(woken ? LOG_DBG : LOG_ERR, "accept failed with error: %ld, %s\n", long{error},
         platform::socketErrorText(error).c_str());
    m_listening.store(0);
    return -1;
}

bool CListenSocket::HasPendingConnection() const
{
    pollfd entry{m_listenSocket.load(), POLLIN, 0};
    if (entry.fd < 0)
        return false;
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

void CListenSocket::Shutdown()
{
    // Closing would not wake an accept blocked in another thread; shutting down does, and the
    // failing Accept then closes the socket itself. The request stays until an Accept has
    // seen it: a listener still being opened is shut down as soon as it is listening.
    std::lock_guard<std::mutex> guard(m_lock);
    m_shutdownPending = true;
    const int fd = m_listenSocket.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}
