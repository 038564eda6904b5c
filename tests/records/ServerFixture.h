#pragma once

// The record server thread on the fixed RECORD_PORT, started and ended the way the run loop
// does it, with the camera at 127.0.0.1.

#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "RecordTestSupport.h"
#include "runtime/HThread.h"
#include "support/ScratchDir.h"

namespace recordtest {

class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void startServer();
    // Ends the cycle as the run loop does: g_quit, close the connection, wake the accept,
    // stop the thread. A thread that does not end within timeoutMs fails the test and ends
    // the process, as it would hang every test after it.
    void endCycle(int timeoutMs = 5000);

    // A client socket bound to source and connected to the record port (retries while the
    // server is not listening yet). -1 on failure.
    static int connectFrom(const char* source);

    testsupport::ScratchWorkingDir m_scratch{"torvex-records"};
    Views m_views;
    std::unique_ptr<HThread> m_server;
};

} // namespace recordtest
