#pragma once

// Who holds a TCP port on this host (in this network namespace), read from /proc: for telling
// the operator which program keeps the client from listening.

#include <cstdint>
#include <string>

namespace platform {

// True when a listener could bind port on every address now, with SO_REUSEADDR as a restarted
// listener binds it; otherwise error holds the errno (EADDRINUSE: someone listens on it).
bool tcpPortBindable(uint16_t port, int& error);

// The id of a process with a socket listening on TCP port, or 0 when none is found (the socket
// may belong to a process this one cannot inspect).
long tcpListenerPid(uint16_t port);

// The folder of an open file named fileName in process pid (the first one found), or "".
std::string openFileFolder(long pid, const char* fileName);

} // namespace platform
