#include "records/RecordServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "envcodec/envcodec.h"
#include "link/CListenSocket.h"
#include "platform/net/SocketUtil.h"
#include "records/RecordHandler.h"
#include "runtime/CameraContext.h"
#include "runtime/HLog.h"
#include "runtime/RunState.h"
#include "runtime/StationState.h"

std::atomic<int>& g_recordSocket = defaultCamera().recordSocket;

namespace {

// Set while the station's RecordDispatch hands the connections to the cameras.
std::atomic<bool> s_dispatching{false};

constexpr uint32_t RECORD_DECODER_SIZE = 0x800000;
constexpr size_t RECEIVE_SIZE = 256 * 1024;
// Between payloads the buffer takes at most this much beyond what is known to come before the
// next payload: a header and a usual JSON, and never more than this of a payload, which would
// be copied out of the buffer again.
constexpr size_t SMALL_RECEIVE = 4096;
constexpr auto LISTEN_RETRY = std::chrono::milliseconds(1000);

// A camera that loses power leaves a half-open connection; keep-alive probes end it within
// about 25 s so that the camera's next connection is not left waiting in the backlog.
constexpr int KEEPALIVE_IDLE_S = 10;
constexpr int KEEPALIVE_INTERVAL_S = 5;
constexpr int KEEPALIVE_PROBES = 3;

// A connection that holds a started packet this long without completing it is closed: a peer
// that trickles bytes must not keep the camera's next connection waiting.
constexpr auto STALLED_PACKET = std::chrono::seconds(30);
// How long one receive waits for data before the listener is checked for a newer connection.
constexpr int RECEIVE_WAIT_MS = 200;
// How long the record thread of one of several cameras waits for a handed connection before it
// looks at the end of its cycle again.
constexpr int HANDED_WAIT_MS = 200;

// One decoder per record thread (one per camera), reset for every connection.
uint8_t* recordDecoder()
{
    thread_local const std::unique_ptr<uint8_t[]> block(new uint8_t[RECORD_DECODER_SIZE]);
    return block.get();
}

// Counts the packets the decoder completes, so the server can tell a stalled packet from a
// stream of complete ones; the packets themselves go on to the record handler.
struct PacketCount {
    uint64_t completed = 0;
};
thread_local PacketCount s_packets;

void onPacket(const char* json, uint32_t jsonLen, const uint8_t* payload, uint32_t payloadLen,
              void* user)
{
    ++s_packets.completed;
    OnRecordPacket(json, jsonLen, payload, payloadLen, user);
}

// Publishes a second descriptor of connection in the camera's recordSocket (g_recordSocket for
// the first camera). Others may close that one at any moment; the server receives on its own
// descriptor, so it never reads from a number that was closed and handed to a new socket in
// between. Shutting down either descriptor ends the connection for both.
bool publish(int connection, const char* peer)
{
    const int shared = ::fcntl(connection, F_DUPFD_CLOEXEC, 0);
    if (shared < 0) {
        LOGF(LOG_ERR, "tcp record server close %s, %s\n", peer,
             platform::socketErrorText(platform::lastSocketError()).c_str());
        return false;
    }
    currentCamera().recordSocket.store(shared);
    return true;
}

// A connection the station's listener handed to this camera (several cameras), or -1 when none
// came within waitMs.
int takeHanded(char (&peer)[16], int waitMs)
{
    std::string from;
    const int connection = currentCamera().takeConnection(from, waitMs);
    if (connection >= 0)
        std::snprintf(peer, sizeof peer, "%s", from.c_str());
    return connection;
}

// Takes a connection the listener holds. Returns it when it comes from the camera; any other
// peer is closed at once, so that nobody can park in the backlog in the camera's place.
int acceptCamera(char (&peer)[16])
{
    if (s_dispatching.load())
        return takeHanded(peer, 0);
    const int connection = g_listener.Accept(peer);
    if (connection < 0)
        return -1;
    if (std::strcmp(peer, cameraIp().c_str()) != 0) {
        LOGF(LOG_DBG, "close client %s\n", peer);
        ::shutdown(connection, SHUT_RDWR);
        ::close(connection);
        return -1;
    }
    return connection;
}

enum class ServeEnd { Closed, Replaced };

// Receives from connection until it ends, the cycle ends, it stalls in the middle of a packet
// or the camera opens a newer connection (returned in replacement).
ServeEnd serve(int connection, const char* peer, int& replacement, char (&newPeer)[16])
{
    LOGF(LOG_DBG, "tcp record server accept %s\n", peer);
    stationState().recordConnected(peer);
    platform::enableKeepAlive(connection, KEEPALIVE_IDLE_S, KEEPALIVE_INTERVAL_S, KEEPALIVE_PROBES);
    // The receive itself waits for data, at most this long: one system call per piece instead
    // of a poll and a receive.
    if (!platform::setReceiveTimeoutMs(connection, RECEIVE_WAIT_MS)) {
        LOGF(LOG_ERR, "tcp record server close %s, %s\n", peer,
             platform::socketErrorText(platform::lastSocketError()).c_str());
        return ServeEnd::Closed;
    }

    // A partial packet of an earlier connection must never be completed by this one.
    uint8_t* decoder = recordDecoder();
    envcodec_reset(decoder, RECORD_DECODER_SIZE);
    CameraContext& camera = currentCamera();
    envcodec_set_callback(decoder, onPacket, &camera.recordSocket);

    using Clock = std::chrono::steady_clock;
    bool midPacket = false;
    Clock::time_point midSince{};
    // Large reads: a 1 MiB image arrives in a few dozen calls rather than a hundred.
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[RECEIVE_SIZE]);
    while (!camera.quit.load()) {
        // Closed by the run loop or by a reply that could not be sent.
        if (camera.recordSocket.load() < 0)
            return ServeEnd::Closed;
        // A camera that lost its connection without a close (power, a broken cable, a
        // hostile peer at its address holding it) connects again: the newer one is the camera.
        if (s_dispatching.load() ? camera.hasConnection() : g_listener.HasPendingConnection()) {
            replacement = acceptCamera(newPeer);
            if (replacement >= 0) {
                LOGF(LOG_WRN,
                     "tcp record server: new connection from %s replaces the one "
                     "being served\n",
                     newPeer);
                return ServeEnd::Replaced;
            }
        }
        if (midPacket && Clock::now() - midSince >= STALLED_PACKET) {
            LOGF(LOG_WRN, "tcp record server: packet from %s incomplete for %d s, closing\n", peer,
                 static_cast<int>(STALLED_PACKET.count()));
            return ServeEnd::Closed;
        }

        // An image's bytes are received straight into the packet being assembled; headers
        // and JSON go through the buffer and the decoder's checks.
        uint32_t room = 0;
        uint8_t* const direct = envcodec_payload_space(decoder, &room);
        const size_t want = std::min(
            RECEIVE_SIZE, std::max<size_t>(envcodec_bytes_before_payload(decoder), SMALL_RECEIVE));
        const ssize_t received = direct ? ::recv(connection, direct, room, 0)
                                        : ::recv(connection, buffer.get(), want, 0);
        if (received < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (received <= 0)
            return ServeEnd::Closed;
        const uint64_t before = s_packets.completed;
        if (direct)
            envcodec_payload_received(decoder, static_cast<uint32_t>(received));
        else
            envcodec_feed(decoder, buffer.get(), static_cast<uint32_t>(received));
        const bool completed = s_packets.completed != before;
        const bool nowMid = envcodec_mid_packet(decoder) != 0;
        // The clock starts with the first byte of a packet and again after every one that
        // completes; trickled bytes of the same packet do not restart it.
        if (nowMid && (!midPacket || completed))
            midSince = Clock::now();
        midPacket = nowMid;
    }
    return ServeEnd::Closed;
}

void endConnection(int connection, const char* peer)
{
    platform::closeSocketOnce(currentCamera().recordSocket);
    ::close(connection);
    stationState().recordDisconnected();
    LOGF(LOG_DBG, "tcp record server close %s\n", peer);
}

} // namespace

void setRecordsDispatched(bool dispatched)
{
    s_dispatching.store(dispatched);
}

void ReceiveRecords(int connection, const char* peer)
{
    int replacement = -1;
    char newPeer[16] = {};
    serve(connection, peer, replacement, newPeer);
    if (replacement >= 0)
        ::close(replacement);
}

void RecordServerProc(ThreadMessage*, void*)
{
    CameraContext& camera = currentCamera();
    if (camera.quit.load())
        return;
    char peer[16] = {};
    int connection = -1;
    if (s_dispatching.load()) {
        // The station's listener hands this camera its connections; waking now and then
        // notices the end of the cycle.
        connection = takeHanded(peer, HANDED_WAIT_MS);
        if (connection < 0)
            return;
    } else {
        if (!g_listener.isListening() && !g_listener.StartListening()) {
            std::this_thread::sleep_for(LISTEN_RETRY);
            return;
        }
        LOGF(LOG_DBG, "tcp record server accepting...\n");
        connection = acceptCamera(peer);
    }
    // One connection is served at a time; a newer one from the camera takes over from it.
    while (connection >= 0) {
        if (!publish(connection, peer)) {
            ::close(connection);
            return;
        }
        int replacement = -1;
        char newPeer[16] = {};
        const ServeEnd end = serve(connection, peer, replacement, newPeer);
        // Also when the cycle ends: the connection is over either way, and closing it here
        // leaves no descriptor behind should the run loop have closed g_recordSocket before
        // it was set. A replaced connection's partial packet goes with it.
        endConnection(connection, peer);
        if (end != ServeEnd::Replaced || camera.quit.load()) {
            if (replacement >= 0)
                ::close(replacement);
            return;
        }
        connection = replacement;
        std::memcpy(peer, newPeer, sizeof peer);
    }
}
