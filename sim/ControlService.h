#pragma once

// One control connection: requests in, acknowledgements out, any number per connection.

#include <string>

#include "sim/SimContext.h"
#include "sim/SimSocket.h"

namespace camsim {

// Returns when the client closes, sends garbage, stays idle for a minute, a fault ends the
// connection or the simulator stops. Every ending is logged in one line.
void serveControl(SimContext& context, Fd connection, const std::string& peer);

} // namespace camsim
