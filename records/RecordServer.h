#pragma once

// The record server: accepts the camera's record connection on RECORD_PORT (only from the
// camera's own address) and feeds what arrives to the record decoder, whose packets go to
// OnRecordPacket.

#include <atomic>

#include "runtime/HThread.h"

// Turn procedure of the "tcp record server thread": one call serves at most one connection
// from beginning to end. Both arguments are ignored.
void RecordServerProc(ThreadMessage* message, void* user);

// Serves connection (the camera's, already accepted, checked and published in g_recordSocket)
// as RecordServerProc does, until it ends; a newer connection that replaces it is closed. Used
// on its own by benchmarks.
void ReceiveRecords(int connection, const char* peer);

// The connection being served, -1 when there is none. Whoever ends the connection (the run
// loop at the end of a cycle, a reply that cannot be sent, the server itself) closes it with
// platform::closeSocketOnce, which also wakes the server's blocked receive. The run loop wakes
// a server that waits for a connection with g_listener.Shutdown().
extern std::atomic<int> g_recordSocket;
