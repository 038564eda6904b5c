#pragma once

// One client per data folder and record port: a second one would share the journal and the
// record folder, or find the camera's record port taken and record nothing.

#include <cstdint>
#include <string>

#include "platform/InstanceLock.h"

// The lock file every client holds in its data folder.
inline constexpr const char* STATION_LOCK_FILE = "torvex-client.lock";

// Takes the lock of folder into lock (held until it is destroyed) and checks that port can be
// listened on. Returns what the operator is told when either is in use, naming the running
// process and its data folder; empty when this client may run. A lock file that cannot be
// written is only warned about (on the standard error): the folder's own failures show later.
std::string claimStation(platform::InstanceLock& lock, const std::string& folder, uint16_t port);
