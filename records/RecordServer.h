#pragma once

// The record server of one camera: serves the camera's record connection on RECORD_PORT and
// feeds what arrives to the record decoder, whose packets go to OnRecordPacket. It runs on a
// thread bound to its camera (runtime/CameraThread.h; unbound: the first camera). With one
// camera it accepts on g_listener itself (only from the camera's own address); with several,
// the station's RecordDispatch (records/RecordDispatch.h) accepts and hands each camera its
// connections, and the cameras' servers run side by side.

#include <atomic>

#include "runtime/HThread.h"

// Turn procedure of the "tcp record server thread": one call serves at most one connection
// from beginning to end. Both arguments are ignored.
void RecordServerProc(ThreadMessage* message, void* user);

// Serves connection (the camera's, already accepted, checked and published in g_recordSocket)
// as RecordServerProc does, until it ends; a newer connection that replaces it is closed. Used
// on its own by benchmarks.
void ReceiveRecords(int connection, const char* peer);

// Whether the station's RecordDispatch hands the connections out (set by it while it runs).
void setRecordsDispatched(bool dispatched);

// The first camera's connection being served (CameraContext::recordSocket), -1 when there is
// none. Whoever ends the connection (the run
// loop at the end of a cycle, a reply that cannot be sent, the server itself) closes it with
// platform::closeSocketOnce, which also wakes the server's blocked receive. The run loop wakes
// a server that waits for a connection with g_listener.Shutdown().
extern std::atomic<int>& g_recordSocket;
