#pragma once

// Small POSIX socket helpers shared by the link classes, the record server and the simulator.

#include <atomic>
#include <string>

namespace platform {

// "%d: %s" from errno and strerror; empty when errno is 0.
std::string socketErrorText(int error);

// Hands the descriptor over atomically, shuts it down (waking a blocked receive in another
// thread) and closes it. Only the caller that took a valid descriptor closes it.
void closeSocketOnce(std::atomic<int>& socket);

} // namespace platform
