/*
 * Keeps a camera's address, name and record folder under one lock, and a one-slot inbox for record
 * connections under another. The inbox holds at most one descriptor: handConnection replaces and
 * closes an older one, takeConnection empties it, and setReceiving(false) closes what waits and
 * wakes a waiter. A thread-local pointer, set and restored by CameraScope, picks what
 * currentCamera returns.
 */
#include "runtime/CameraContext.h"

#include <chrono>
#include <utility>

#include <unistd.h>

#include "runtime/CommandQueue.h"
#include "runtime/Text.h"

namespace {

thread_local CameraContext* t_camera = nullptr;

void closeDescriptor(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace

CameraContext::CameraContext(std::string address, std::string name)
    : m_commands(std::make_unique<CommandQueue>(*this))
{
    setAddress(address);
    setName(name);
}

CameraContext::~CameraContext()
{
    m_commands->stop();
    closeDescriptor(m_pending);
}

std::string CameraContext::address() const
{
    std::lock_guard hold(m_lock);
    return m_address;
}

void CameraContext::setAddress(const std::string& address)
{
    char text[MAX_ADDRESS + 1];
    // The address is cut to MAX_ADDRESS bytes before the lock is taken, so the lock covers only
    // the assignment.
    copyUtf8(text, sizeof text, address);
    std::lock_guard hold(m_lock);
    m_address = text;
}

std::string CameraContext::name() const
{
    std::lock_guard hold(m_lock);
    return m_name;
}

void CameraContext::setName(const std::string& name)
{
    std::lock_guard hold(m_lock);
    m_name = name;
}

std::string CameraContext::label() const
{
    std::lock_guard hold(m_lock);
    return m_name.empty() ? m_address : m_name;
}

std::string CameraContext::recordFolder() const
{
    std::lock_guard hold(m_lock);
    return m_recordFolder;
}

void CameraContext::setRecordFolder(const std::string& folder)
{
    std::lock_guard hold(m_lock);
    m_recordFolder = folder;
}

bool CameraContext::handConnection(int connection, const std::string& peer)
{
    int older = -1;
    {
        std::lock_guard hold(m_inboxLock);
        if (!m_receiving)
            return false;
        // The older descriptor is swapped out under the lock but closed after it is released, so
        // the lock is held only for the swap.
        older = std::exchange(m_pending, connection);
        m_pendingPeer = peer;
    }
    closeDescriptor(older);
    m_inboxWake.notify_all();
    return true;
}

int CameraContext::takeConnection(std::string& peer, int waitMs)
{
    std::unique_lock hold(m_inboxLock);
    // Wakes on a handed connection or when receiving stops; on a timeout m_pending is still -1,
    // and the exchange empties the inbox, so each descriptor is handed out once.
    m_inboxWake.wait_for(hold, std::chrono::milliseconds(waitMs),
                         [this] { return m_pending >= 0 || !m_receiving; });
    peer = m_pendingPeer;
    return std::exchange(m_pending, -1);
}

bool CameraContext::hasConnection() const
{
    std::lock_guard hold(m_inboxLock);
    return m_pending >= 0;
}

void CameraContext::setReceiving(bool receiving)
{
    int waiting = -1;
    {
        std::lock_guard hold(m_inboxLock);
        m_receiving = receiving;
        if (!receiving)
            waiting = std::exchange(m_pending, -1);
    }
    closeDescriptor(waiting);
    m_inboxWake.notify_all();
}

CameraContext& defaultCamera()
{
    static CameraContext camera;
    return camera;
}

CameraContext& currentCamera()
{
    return t_camera ? *t_camera : defaultCamera();
}

// Scopes nest: each one restores the binding it found, so on one thread they must end in reverse
// order.
CameraScope::CameraScope(CameraContext& camera) : m_previous(t_camera)
{
    t_camera = &camera;
}

CameraScope::~CameraScope()
{
    t_camera = m_previous;
}
