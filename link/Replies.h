#pragma once

// Answers on the record connection: the heartbeat reply and the record acknowledgement.
// A send that fails closes *socket once and leaves it -1.

#include <atomic>

void SendHeartbeatReply(std::atomic<int>* socket);
void SendAckReply(std::atomic<int>* socket, const char* method);
