#pragma once

// A control peer for the acknowledgements the simulated camera never sends (a read without its
// body, a read that works and a write that is refused): it listens on an address and port,
// answers every request with what the script returns and records the requests.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

class ScriptedCamera final {
public:
    // Returns the acknowledgement of a request.
    using Script = std::function<Json::Value(const Json::Value& request)>;

    ScriptedCamera(const std::string& address, uint16_t port, Script script);
    ~ScriptedCamera();
    ScriptedCamera(const ScriptedCamera&) = delete;
    ScriptedCamera& operator=(const ScriptedCamera&) = delete;

    bool listening() const { return m_listenFd >= 0; }
    int requestCount(const std::string& method) const;
    // The last request of that method; null when none came.
    Json::Value lastRequest(const std::string& method) const;

    // {"method": method, "code": code, "msg": "..."}.
    static Json::Value ack(const std::string& method, int code = 0);

private:
    void run();
    void serve(int fd);

    Script m_script;
    int m_listenFd = -1;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Json::Value> m_requests;
    std::thread m_thread;
};
