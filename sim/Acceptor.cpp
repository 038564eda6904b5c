/*
 * Runs a listening socket on its own thread that hands each accepted connection to the handler on
 * a new thread. Each of those threads is kept with a shared done flag, so that finished ones can
 * be joined and dropped. Stopping rests on the context's stop signal ending acceptLoop; join()
 * then waits for the accept thread and for every connection thread.
 */
#include "sim/Acceptor.h"

namespace camsim {

Acceptor::Acceptor(SimContext& context, std::string name, Handler handler)
    : m_context(context), m_name(std::move(name)), m_handler(std::move(handler))
{
}

Acceptor::~Acceptor()
{
    join();
}

bool Acceptor::listen(const std::string& address, uint16_t port, std::string& error)
{
    m_listen = listenOn(address, port, error);
    if (!m_listen.valid())
        return false;
    m_port = localPort(m_listen.get());
    return true;
}

void Acceptor::start()
{
    m_thread = std::thread([this] { acceptLoop(); });
}

void Acceptor::join()
{
    if (m_thread.joinable())
        m_thread.join();
    reap(true);
    m_listen.reset();
}

void Acceptor::reap(bool all)
{
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        // reap(false) joins only threads whose handler has already returned, so it does not wait;
        // reap(true) waits for each one, so join() returns only after every handler has.
        if (all || it->done->load()) {
            it->thread.join();
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

void Acceptor::acceptLoop()
{
    for (;;) {
        Fd connection;
        const IoResult result = acceptOne(m_listen.get(), m_context.stop, 500, connection);
        if (result == IoResult::Stopped)
            return;
        // Finished threads are reaped on each pass before the limit check, so only connections
        // whose handlers still run count toward MAX_CONNECTIONS.
        reap(false);
        if (result == IoResult::Error) {
            m_context.log.write("%s: accept failed; retrying", m_name.c_str());
            if (!sleepUnlessStopped(m_context.stop, 100))
                return;
            continue;
        }
        // Results other than Ok, Error and Stopped start the wait again.
        if (result != IoResult::Ok)
            continue;
        const std::string peer = peerText(connection.get());
        if (m_connections.size() >= MAX_CONNECTIONS) {
            m_context.log.write("%s %s: refused, %zu connections already open", m_name.c_str(),
                                peer.c_str(), m_connections.size());
            continue; // the Fd closes it
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The connection is moved into a shared_ptr held by the thread's closure, from which the
        // handler takes it by move.
        auto fd = std::make_shared<Fd>(std::move(connection));
        std::thread thread([this, fd, peer, done] {
            m_handler(std::move(*fd), peer);
            // Set only after the handler returns, so the join in reap(false) finds the thread
            // finished.
            done->store(true);
        });
        m_connections.push_back({std::move(thread), done});
    }
}

} // namespace camsim
