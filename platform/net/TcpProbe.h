#pragma once

// Whether a TCP port answers, without a word in the log: for asking again and again whether a
// device is up yet, where only a change is worth a line.

#include <cstdint>
#include <string>

namespace platform {

// Connects to host:port and closes again. Returns "" when the connection was accepted within
// timeoutMs, otherwise the reason ("连接超时", the system's text of the error, or why the
// name did not resolve).
std::string tcpProbe(const std::string& host, uint16_t port, int timeoutMs);

} // namespace platform
