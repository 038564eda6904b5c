/*
 * A GoogleTest fixture that builds a CameraSim with quick test settings and keeps every line the
 * simulator hands to its log sink, so a test can count or pick out lines by substring. baseOptions
 * gives the defaults, start builds and starts the simulator, and TearDown stops it if one was
 * started. The log is written from whatever thread calls the sink, so every access holds
 * m_logMutex.
 */
#pragma once

// A simulator on ephemeral loopback ports with a small picture and short periods, whose log
// lines the test can read.

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SimTestClient.h"
#include "sim/CameraSim.h"

class SimFixture : public ::testing::Test {
protected:
    SimOptions baseOptions()
    {
        SimOptions o;
        o.controlPort = 0;
        o.videoPort = 0;
        o.width = 640;
        o.height = 480;
        o.heartbeatMs = 200;
        o.ackTimeoutMs = 500;
        // The lambda captures this, so every logged line goes into this fixture's m_log under the
        // same mutex the readers take.
        o.logSink = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_log.push_back(line);
        };
        return o;
    }

    CameraSim& start(SimOptions options)
    {
        m_sim = std::make_unique<CameraSim>(std::move(options));
        // EXPECT rather than ASSERT: a failed start is recorded, but the test still gets the
        // simulator back and goes on.
        EXPECT_TRUE(m_sim->start());
        return *m_sim;
    }
    CameraSim& start() { return start(baseOptions()); }

    void TearDown() override
    {
        if (m_sim)
            m_sim->stop();
    }

    // Matches part anywhere in a line, so "ack" counts both "ack sent" and "no ack".
    size_t logLines(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        return static_cast<size_t>(
            std::count_if(m_log.begin(), m_log.end(),
                          [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }

    // Returns copies, so the caller can inspect them after the lock is released.
    std::vector<std::string> linesWith(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        std::vector<std::string> lines;
        std::copy_if(m_log.begin(), m_log.end(), std::back_inserter(lines),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
        return lines;
    }

    std::unique_ptr<CameraSim> m_sim;

private:
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
};
