/*
 * Tests reachability with one non-blocking IPv4 connect bounded by timeoutMs. It returns an empty
 * string or the reason, and closes the socket on every path.
 */
#include "platform/net/TcpProbe.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/UiText.h"
#include "platform/net/SocketUtil.h"

namespace platform {

std::string tcpProbe(const std::string& host, uint16_t port, int timeoutMs)
{
    uint32_t address = 0;
    std::string why;
    if (!resolveIpv4(host.c_str(), &address, &why))
        return why;
    const int fd = openTcpSocket();
    if (fd < 0 || !setNonBlocking(fd, true)) {
        const std::string reason = socketErrorText(lastSocketError());
        if (fd >= 0)
            ::close(fd);
        return reason;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        error = errno;
        // A connect that finished at once leaves error at 0; any error other than EINPROGRESS is
        // reported directly.
        if (error == EINPROGRESS) {
            const int ready = waitConnected(fd, timeoutMs, &error);
            if (ready == 0) {
                ::close(fd);
                return uiText("TcpProbe", "连接超时");
            }
            // A failed poll or getsockopt leaves its reason in errno.
            if (ready < 0)
                error = lastSocketError();
        }
    }
    ::close(fd);
    return error == 0 ? std::string() : socketErrorText(error);
}

} // namespace platform
