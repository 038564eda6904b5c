#pragma once

// The simulator's own one-line-per-event logger. It does not use the client's logger: the
// simulator is a separate peer and must keep working while the client's modules change.

#include <functional>
#include <mutex>
#include <string>

namespace camsim {

class SimLog final {
public:
    using Sink = std::function<void(const std::string& line)>;

    // Without a sink every line goes to the standard error, prefixed with the local time.
    explicit SimLog(Sink sink = {});

    void write(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    Sink m_sink;
    std::mutex m_mutex;
};

} // namespace camsim
