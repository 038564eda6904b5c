// The record server and handler against the in-process camera simulator, which pushes records,
// heartbeats and system events to RECORD_PORT and checks every reply it is owed.

#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "ServerFixture.h"
#include "link/Ports.h"
#include "platform/net/SocketUtil.h"
#include "records/RecordServer.h"
#include "sim/CameraSim.h"

using namespace recordtest;
namespace fs = std::filesystem;

namespace {

// Runs the in-process camera simulator against the server the fixture starts, collecting the
// simulator's log lines under m_logLock.
class RecordSim : public ServerFixture {
protected:
    // Prints the simulator log only for a failing test, then stops the simulator before the
    // fixture's own teardown; m_sim is null when startSim was never reached.
    void TearDown() override
    {
        if (HasFailure()) {
            // The log sink may be called from the simulator's own threads, so every read of m_log
            // holds this lock, as the sink does.
            std::lock_guard<std::mutex> hold(m_logLock);
            for (const std::string& line : m_log)
                std::fprintf(stderr, "sim: %s\n", line.c_str());
        }
        if (m_sim)
            m_sim->stop();
        ServerFixture::TearDown();
    }

    // The default heartbeat period of 600000 ms keeps heartbeats out of a test's few seconds;
    // HeartbeatsAreAnsweredAndChangeNothingElse passes 100 to get them.
    void startSim(int heartbeatMs = 600000, std::vector<std::string> faults = {})
    {
        SimOptions options;
        options.controlPort = 0;
        options.videoPort = 0;
        options.width = 320;
        options.height = 240;
        options.targets = 4;
        options.recordHost = "127.0.0.1";
        options.recordPort = RECORD_PORT;
        options.heartbeatMs = heartbeatMs;
        options.ackTimeoutMs = 3000;
        options.faults = std::move(faults);
        // m_sim is declared after m_log, so it is destroyed first and its sink never writes into a
        // destroyed log.
        options.logSink = [this](const std::string& line) {
            std::lock_guard<std::mutex> hold(m_logLock);
            m_log.push_back(line);
        };
        m_sim = std::make_unique<CameraSim>(options);
        ASSERT_TRUE(m_sim->start());
    }

    // The simulator opens every connection with a system event and a record of the found
    // targets (acknowledged).
    void waitForFirstRecord()
    {
        ASSERT_TRUE(waitUntil([this] { return m_sim->stats().acksReceived >= 1; }, 10000));
        EXPECT_EQ(m_sim->stats().badReplies, 0u);
    }

    uint64_t acks() const { return m_sim->stats().acksReceived; }

    bool logged(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(m_logLock);
        for (const std::string& line : m_log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::mutex m_logLock;
    std::vector<std::string> m_log;
    std::unique_ptr<CameraSim> m_sim;
};

// Checks only the JPEG start marker at the front and the end marker at the back, with more than
// four bytes in all; the image itself is not decoded.
bool isJpeg(const std::vector<uint8_t>& bytes)
{
    return bytes.size() > 4 && bytes[0] == 0xff && bytes[1] == 0xd8 &&
           bytes[bytes.size() - 2] == 0xff && bytes[bytes.size() - 1] == 0xd9;
}

} // namespace

// The opening record carries trgsrc 13; each target's rectangle and circ must reach the camera
// view's target document, and exactly one image of the declared size is stored.
TEST_F(RecordSim, FirstRecordFillsTheTargetDocumentAndIsStored)
{
    startSim();
    waitForFirstRecord();
    const SimStats stats = m_sim->stats();
    EXPECT_GE(stats.sysEventsSent, 1u);
    EXPECT_EQ(stats.badReplies, 0u); // the system event got no reply

    const Json::Value sent = m_sim->lastRecord();
    ASSERT_EQ(sent["trgsrc"], 13);
    const Json::Value doc = m_views.targetDoc();
    ASSERT_EQ(doc["targets"].size(), sent["targets"].size());
    for (Json::ArrayIndex i = 0; i < doc["targets"].size(); ++i) {
        EXPECT_EQ(doc["targets"][i]["rectangle"], sent["targets"][i]["rectangle"]);
        EXPECT_EQ(doc["targets"][i]["circ"], sent["targets"][i]["circ"]);
    }
    const std::vector<std::string> files = recordFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::vector<uint8_t> image = readFile("record/" + files[0]);
    EXPECT_EQ(image.size(), sent["full_images"][0]["bytes"].asUInt());
    EXPECT_TRUE(isJpeg(image));
}

// Three more answered heartbeats, every 100 ms, must leave the acknowledgement count at one and
// the document, results, record folder and chart unchanged.
TEST_F(RecordSim, HeartbeatsAreAnsweredAndChangeNothingElse)
{
    startSim(100);
    waitForFirstRecord();
    const Json::Value doc = m_views.targetDoc();
    const Json::Value results = m_views.results();
    const std::vector<std::string> files = recordFiles();
    const uint64_t before = m_sim->stats().heartbeatReplies;

    ASSERT_TRUE(waitUntil([&] { return m_sim->stats().heartbeatReplies >= before + 3; }, 5000));
    const SimStats stats = m_sim->stats();
    EXPECT_EQ(stats.heartbeatRepliesMissing, 0u);
    EXPECT_EQ(stats.badReplies, 0u);
    EXPECT_EQ(stats.acksReceived, 1u);
    EXPECT_EQ(m_views.targetDoc(), doc);
    EXPECT_EQ(m_views.results(), results);
    EXPECT_EQ(recordFiles(), files);
    EXPECT_EQ(m_views.chartSamples(0), 0u);
}

// A trgsrc 14 record is a measurement: it sets the camera view's results to the sent targets and
// adds one sample to chart series 0, with no acknowledgement.
TEST_F(RecordSim, MeasurementFeedsViewAndChartWithoutAcknowledgement)
{
    startSim();
    waitForFirstRecord();
    ASSERT_TRUE(m_sim->triggerRecord(14));
    ASSERT_TRUE(waitUntil([this] { return m_views.chartSamples(0) == 1; }, 5000));
    const Json::Value sent = m_sim->lastRecord();
    ASSERT_EQ(sent["trgsrc"], 14);
    EXPECT_EQ(m_views.results(), sent["targets"]);

    // A capture after it is acknowledged; an ack of the measurement would come first and be
    // counted as not owed.
    ASSERT_TRUE(m_sim->triggerRecord(1));
    // Two acknowledgements, the opening record's and the capture's, with none missing or
    // unexpected, mean the measurement itself went unacknowledged; the pause lets a stray reply
    // land before the counts are read.
    ASSERT_TRUE(waitUntil([this] { return acks() == 2; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const SimStats stats = m_sim->stats();
    EXPECT_EQ(stats.badReplies, 0u);
    EXPECT_EQ(stats.acksMissing, 0u);
    EXPECT_EQ(stats.acksReceived, 2u);
    EXPECT_EQ(m_views.chartSamples(0), 1u);
    // Three files: the opening record, the measurement and the capture, so the measurement's image
    // is stored without an acknowledgement.
    EXPECT_EQ(recordFiles().size(), 3u);
    for (const std::string& name : recordFiles())
        EXPECT_TRUE(isJpeg(readFile("record/" + name))) << name;
}

TEST_F(RecordSim, ConnectionFromAnotherAddressIsRefusedThenTheCameraIsServed)
{
    startSim();
    waitForFirstRecord();
    // The camera's next connection leaves from 127.0.0.2; ending the current one makes it
    // connect again.
    ASSERT_TRUE(m_sim->setFault("wrong-source", true));
    // Closing the server's side of the current connection makes the simulator connect again, now
    // from 127.0.0.2.
    platform::closeSocketOnce(g_recordSocket);
    ASSERT_TRUE(waitUntil([this] { return logged("connected from 127.0.0.2"); }, 5000));
    // Only once the camera is connected again from its own address: a record sent on the
    // refused connection is the camera's loss, not the client's.
    ASSERT_TRUE(waitUntil(
        [this] { return m_sim->stats().recordConnections >= 3 && m_sim->recordConnected(); },
        10000));
    const uint64_t before = acks();
    ASSERT_TRUE(m_sim->triggerRecord(1));
    // The capture is stored and acknowledged on the new connection.
    ASSERT_TRUE(waitUntil([this, before] { return acks() > before; }, 10000));
    EXPECT_GE(m_sim->stats().recordConnections, 3u);
    EXPECT_EQ(m_sim->stats().badReplies, 0u);
}

// Each fault is on for two captures, then off for a third that must be served normally.
class RecordSimFault : public RecordSim, public ::testing::WithParamInterface<const char*> {};

TEST_P(RecordSimFault, IsSurvivedWithoutFilesOutsideTheRecordFolder)
{
    const std::string fault = GetParam();
    startSim();
    waitForFirstRecord();
    const uint64_t recordsBefore = m_sim->stats().recordsSent;
    const size_t filesBefore = recordFiles().size();

    ASSERT_TRUE(m_sim->setFault(fault, true));
    ASSERT_TRUE(m_sim->triggerRecord(1));
    ASSERT_TRUE(m_sim->triggerRecord(1));
    // With close-mid-packet only the disconnect is waited for; with silent nothing is sent, so
    // only the fixed pause follows; every other fault waits until both captures were sent.
    if (fault == "close-mid-packet") {
        // The connection ends in the middle of the first capture; the second one waits.
        ASSERT_TRUE(waitUntil([&] { return !m_sim->recordConnected(); }, 5000));
    } else if (fault != "silent") {
        ASSERT_TRUE(
            waitUntil([&] { return m_sim->stats().recordsSent >= recordsBefore + 2; }, 10000));
    }
    // The pause gives the server time to act on the faulty bytes before the fault is switched off.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(m_sim->setFault(fault, false));
    const uint64_t acksBefore = acks();
    ASSERT_TRUE(m_sim->triggerRecord(1));
    ASSERT_TRUE(waitUntil([&] { return acks() > acksBefore; }, 10000)) << fault;

    // Whatever the fault did, no file may appear in the scratch tree except directly inside
    // record, and neither x.jpg nor ../x.jpg may exist.
    EXPECT_TRUE(filesOutsideRecord(m_scratch.path()).empty());
    const std::vector<std::string> files = recordFiles();
    // bad-json leaves record/temp.json behind; image-past-payload stores neither faulty capture;
    // time-path stores its image as record/.._x.jpg; garbage-between-packets stores all three
    // captures with no acknowledgement missing.
    if (fault == "bad-json") {
        EXPECT_TRUE(fs::exists("record/temp.json"));
    } else if (fault == "image-past-payload") {
        EXPECT_EQ(files.size(), filesBefore + 1); // only the capture after the fault
    } else if (fault == "time-path") {
        EXPECT_TRUE(fs::exists("record/.._x.jpg"));
    } else if (fault == "garbage-between-packets") {
        EXPECT_EQ(files.size(), filesBefore + 3);
        EXPECT_EQ(m_sim->stats().acksMissing, 0u);
    }
    EXPECT_FALSE(fs::exists("x.jpg"));
    EXPECT_FALSE(fs::exists("../x.jpg"));
}

// Test names allow only letters, digits and underscores, so close-mid-packet becomes
// close_mid_packet.
INSTANTIATE_TEST_SUITE_P(Faults, RecordSimFault,
                         ::testing::Values("close-mid-packet", "garbage-between-packets",
                                           "bad-json", "image-past-payload", "time-path",
                                           "oversize-packet", "silent"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });
