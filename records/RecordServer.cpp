#include "records/RecordServer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "envcodec/envcodec.h"
#include "link/ListenSocket.h"
#include "platform/net/SocketUtil.h"
#include "records/RecordHandler.h"
#include "runtime/HLog.h"
#include "runtime/RunState.h"
#include "runtime/StationState.h"

std::atomic<int> g_recordSocket{-1};

namespace {

constexpr uint32_t RECORD_DECODER_SIZE = 0x800000;
constexpr size_t RECEIVE_SIZE = 10240;
constexpr auto LISTEN_RETRY = std::chrono::milliseconds(1000);

// A camera that loses power leaves a half-open connection; keep-alive probes end it within
// about 25 s so that the camera's next connection is not left waiting in the backlog.
constexpr int KEEPALIVE_IDLE_S = 10;
constexpr int KEEPALIVE_INTERVAL_S = 5;
constexpr int KEEPALIVE_PROBES = 3;

// One decoder for the process, reset for every connection.
uint8_t* recordDecoder()
{
    static const std::unique_ptr<uint8_t[]> block(new uint8_t[RECORD_DECODER_SIZE]);
    return block.get();
}

} // namespace

void RecordServerProc(ThreadMessage*, void*)
{
    if (g_quit.load())
        return;
    if (!g_listener.isListening() && !g_listener.StartListening()) {
        std::this_thread::sleep_for(LISTEN_RETRY);
        return;
    }

    LOGF(LOG_DBG, "tcp record server accepting...\n");
    char peer[16] = {};
    const int connection = g_listener.Accept(peer);
    if (connection < 0)
        return;

    // g_recordSocket gets a second descriptor of the same connection. Others may close it at
    // any moment; the receive below uses the server's own descriptor, so it never reads from
    // a number that was closed and handed to a new socket in between. Shutting down either
    // descriptor ends the connection for both.
    const int shared = ::fcntl(connection, F_DUPFD_CLOEXEC, 0);
    if (shared < 0) {
        LOGF(LOG_ERR, "tcp record server close %s, %s\n", peer,
             platform::socketErrorText(platform::lastSocketError()).c_str());
        ::close(connection);
        return;
    }
    g_recordSocket.store(shared);

    if (std::strcmp(peer, cameraIp().c_str()) != 0) {
        LOGF(LOG_DBG, "close client %s\n", peer);
        platform::closeSocketOnce(g_recordSocket);
        ::close(connection);
        return;
    }
    LOGF(LOG_DBG, "tcp record server accept %s\n", peer);
    stationState().recordConnected(peer);
    platform::enableKeepAlive(connection, KEEPALIVE_IDLE_S, KEEPALIVE_INTERVAL_S, KEEPALIVE_PROBES);

    // A partial packet of an earlier connection must never be completed by this one.
    uint8_t* decoder = recordDecoder();
    envcodec_reset(decoder, RECORD_DECODER_SIZE);
    envcodec_set_callback(decoder, OnRecordPacket, &g_recordSocket);

    uint8_t buffer[RECEIVE_SIZE];
    while (!g_quit.load()) {
        // Closed by the run loop or by a reply that could not be sent.
        if (g_recordSocket.load() < 0)
            break;
        const ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            break;
        envcodec_feed(decoder, buffer, static_cast<uint32_t>(received));
    }
    // Also when the cycle ends: the connection is over either way, and closing it here leaves
    // no descriptor behind should the run loop have closed g_recordSocket before it was set.
    platform::closeSocketOnce(g_recordSocket);
    ::close(connection);
    stationState().recordDisconnected();
    LOGF(LOG_DBG, "tcp record server close %s\n", peer);
}
