/*
 * Runs the record server thread for each test and ends it in the run loop's order. SetUp points
 * the camera at the loopback address and clears g_quit before starting the thread, so a quit left
 * by an earlier test cannot end the new server at once. TearDown ends the cycle and clears the
 * flag again. connectFrom gives tests a client bound to a chosen source address, retrying while
 * the listener is not up yet.
 */
#include "ServerFixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "link/CListenSocket.h"
#include "link/Ports.h"
#include "platform/net/SocketUtil.h"
#include "records/RecordServer.h"
#include "runtime/RunState.h"

namespace recordtest {

void ServerFixture::SetUp()
{
    setCameraIp("127.0.0.1");
    g_quit = 0;
    startServer();
}

void ServerFixture::TearDown()
{
    endCycle();
    g_quit = 0;
}

void ServerFixture::startServer()
{
    m_server = std::make_unique<HThread>("tcp record server thread", RecordServerProc);
    m_server->Start();
}

void ServerFixture::endCycle(int timeoutMs)
{
    if (!m_server)
        return;
    g_quit = 1;
    // The flag is set before the connection is closed and the listener shut down, so the thread
    // that wakes from either sees it.
    platform::closeSocketOnce(g_recordSocket);
    g_listener.Shutdown();
    HThread* server = m_server.get();
    // Stop waits on its own thread so that a server that never returns can be timed out; the abort
    // also spares the future's destructor, which would block on that wait.
    auto stopped = std::async(std::launch::async, [server] { server->Stop(); });
    if (stopped.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) {
        // A server that cannot be woken would hang the whole suite; end it here.
        ADD_FAILURE() << "the record server thread did not end";
        std::abort();
    }
    m_server.reset();
}

int ServerFixture::connectFrom(const char* source)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &local.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(RECORD_PORT);
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0)
            return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

} // namespace recordtest
