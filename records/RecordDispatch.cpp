/*
 * Runs one accept per turn of the listener thread: the static turn function finds the running
 * dispatch through a process-wide pointer, accepts a connection and offers it to the first camera
 * whose address text equals the peer's, closing it otherwise. stop shuts the listener down before
 * stopping the thread.
 */
#include "records/RecordDispatch.h"

#include <chrono>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "link/CListenSocket.h"
#include "records/RecordServer.h"
#include "runtime/HLog.h"

namespace {

constexpr auto LISTEN_RETRY = std::chrono::milliseconds(1000);

// The thread procedure has no argument of its own: the one dispatch of the process.
std::atomic<RecordDispatch*> s_running{nullptr};

} // namespace

RecordDispatch::RecordDispatch(std::vector<CameraContext*> cameras) : m_cameras(std::move(cameras))
{
}

RecordDispatch::~RecordDispatch()
{
    stop();
}

void RecordDispatch::start()
{
    m_stopping = false;
    s_running.store(this);
    setRecordsDispatched(true);
    m_thread = std::make_unique<HThread>("record listener", listenTurn);
    m_thread->Start();
}

void RecordDispatch::stop()
{
    if (!m_thread)
        return;
    m_stopping = true;
    g_listener.Shutdown();
    m_thread->Stop();
    m_thread.reset();
    setRecordsDispatched(false);
    s_running.store(nullptr);
}

void RecordDispatch::listenTurn(ThreadMessage*, void*)
{
    if (RecordDispatch* dispatch = s_running.load())
        dispatch->acceptOne();
}

void RecordDispatch::acceptOne()
{
    if (m_stopping.load())
        return;
    // A failure to listen sleeps a second before the turn ends, so the next turn does not retry at
    // once.
    if (!g_listener.isListening() && !g_listener.StartListening()) {
        std::this_thread::sleep_for(LISTEN_RETRY);
        return;
    }
    char peer[16] = {};
    const int connection = g_listener.Accept(peer);
    if (connection < 0)
        return;
    for (CameraContext* camera : m_cameras) {
        if (camera->address() != peer)
            continue;
        if (camera->handConnection(connection, peer)) {
            LOGF(LOG_DBG, "tcp record listener: %s to camera %s\n", peer, camera->label().c_str());
            return;
        }
        // Only the first camera with that address is asked; if it refuses, the connection is
        // closed rather than offered to another.
        break;
    }
    LOGF(LOG_DBG, "close client %s\n", peer);
    ::shutdown(connection, SHUT_RDWR);
    ::close(connection);
}
