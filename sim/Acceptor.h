#pragma once

// A listening port with one thread per accepted connection, up to a fixed number at once, so
// a client that never reads or never writes holds only its own thread.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/SimContext.h"
#include "sim/SimSocket.h"

namespace camsim {

class Acceptor final {
public:
    using Handler = std::function<void(Fd connection, const std::string& peer)>;

    static constexpr size_t MAX_CONNECTIONS = 32;

    Acceptor(SimContext& context, std::string name, Handler handler);
    ~Acceptor();
    Acceptor(const Acceptor&) = delete;
    Acceptor& operator=(const Acceptor&) = delete;

    bool listen(const std::string& address, uint16_t port, std::string& error);
    uint16_t port() const { return m_port; }
    void start();
    // Call after the context's stop signal is raised: joins the accept thread and every
    // connection thread, then closes the listening socket.
    void join();

private:
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void acceptLoop();
    void reap(bool all);

    SimContext& m_context;
    const std::string m_name;
    const Handler m_handler;
    Fd m_listen;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::vector<Connection> m_connections; // touched by the accept thread, then by join()
};

} // namespace camsim
