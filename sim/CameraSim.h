#pragma once

// An in-process simulated camera: the control port, the MJPEG video port and the record push
// to the client, with faults on demand. torvex-camsim is a thin command line over this class;
// tests run it in-process against the client's code.
//
//   SimOptions options;
//   options.controlPort = 0;            // ephemeral; read the port back after start()
//   options.videoPort = 0;
//   CameraSim sim(options);
//   if (!sim.start()) ...;               // false: a port could not be bound (logged)
//   connect to 127.0.0.1:sim.controlPort() ...
//   sim.stop();                          // also done by the destructor
//
// Records are pushed while upload host 0 ("upload_cfg"."hosts"[0]) has "enable" 1, to its
// "addr" and "port"; SimOptions::recordPort overrides that for tests. All members are
// thread-safe.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

struct SimOptions {
    std::string bindAddress = "127.0.0.1"; // dotted IPv4 the two ports listen on
    uint16_t controlPort = 18001;          // 0: ephemeral, see CameraSim::controlPort()
    uint16_t videoPort = 18002;            // 0: ephemeral, see CameraSim::videoPort()
    int width = 2048;                      // full-resolution picture, 16..8192
    int height = 1536;
    int fps = 25;                    // video frames per second, 1..60
    int targets = 4;                 // default targets placed on a grid, 0..48
    std::vector<std::string> faults; // fault names switched on at start (see faultNames())
    std::string stateFile;           // configuration loaded at start, saved on every set
    // Test hook: when recordPort is not 0, records go to recordHost:recordPort whatever
    // "upload_cfg" says (host 0's "enable" included).
    std::string recordHost = "127.0.0.1";
    uint16_t recordPort = 0;
    int heartbeatMs = 5000;  // heartbeat period on the record connection
    int ackTimeoutMs = 5000; // how long an owed reply may take before it is missing
    // A record the client has not acknowledged this long is sent again (on the same connection
    // or the next), as the camera keeps every record until it is acknowledged.
    int resendAfterMs = 10000;
    // Soak test knobs, all off at 0.
    uint32_t recordImageBytes = 0; // each record's JPEG padded with comments to at least this
    int recordIntervalMs = 0;      // a record this often, whatever the triggers say
    int recordIntervalTrgsrc = 14; // the "trgsrc" of those records
    // Each record (video) connection is cut after a random time averaging this period: the
    // first packet due after that moment is cut after a random number of its bytes.
    int cutRecordEveryMs = 0;
    int cutVideoEveryMs = 0;
    // A step displacement: target stepTarget (-1: none) reads stepMm further along x from
    // stepAfterMs after the start on.
    int stepTarget = -1;
    double stepMm = 0;
    int stepAfterMs = 0;
    // Receives every log line (without time prefix); unset: lines go to stderr with the time.
    std::function<void(const std::string&)> logSink;
};

struct SimStats {
    uint64_t controlConnections = 0; // accepted on the control port
    uint64_t videoConnections = 0;   // accepted on the video port
    uint64_t recordConnections = 0;  // record connections made to the client
    uint64_t framesSent = 0;
    uint64_t framesDropped = 0; // frames skipped because the reader had not taken the last
    uint64_t recordsSent = 0;   // "record" packets of every "trgsrc" as they go out, resends too
    uint64_t heartbeatsSent = 0;
    uint64_t sysEventsSent = 0;
    uint64_t acksReceived = 0;     // valid acks of records other than "trgsrc" 14
    uint64_t acksMissing = 0;      // owed record acks not received in time (or malformed)
    uint64_t heartbeatReplies = 0; // valid heartbeat replies
    uint64_t heartbeatRepliesMissing = 0;
    uint64_t badReplies = 0;    // replies that were malformed or not owed
    uint64_t recordsResent = 0; // records sent again: cut by a connection, or not acknowledged
    uint64_t recordCuts = 0;    // record connections cut on purpose (cutRecordEveryMs)
    uint64_t videoCuts = 0;     // video connections cut on purpose (cutVideoEveryMs)
};

class CameraSim final {
public:
    explicit CameraSim(SimOptions options = {});
    ~CameraSim();
    CameraSim(const CameraSim&) = delete;
    CameraSim& operator=(const CameraSim&) = delete;

    // Binds both ports and starts serving. False when already started, an option is out of
    // range, a fault name is unknown or a port cannot be bound; the reason is logged.
    bool start();
    // Closes every connection and joins every thread. Harmless when not running.
    void stop();
    bool running() const;

    uint16_t controlPort() const; // the bound ports, valid after a successful start()
    uint16_t videoPort() const;

    // The whole configuration: {"network_cfg": {...}, "exposure_cfg": ..., "upload_cfg": ...,
    // "siteinfo": ..., "video_cfg": ..., "trigger_cfg": ..., "tpd_cfg": ...}.
    Json::Value config() const;
    // Takes every one of those keys whose value is an object; others are ignored.
    void setConfig(const Json::Value& config);
    // One object by its body key; null for another key.
    Json::Value configObject(const std::string& bodyKey) const;
    // Replaces one object. False for another key or a value that is not an object.
    bool setConfigObject(const std::string& bodyKey, const Json::Value& value);

    // Switches a fault by name; false for a name that is not one of faultNames().
    bool setFault(const std::string& name, bool on);
    bool fault(const std::string& name) const;
    static std::vector<std::string> faultNames();

    // Queues one record of this "trgsrc" (14: measurement, 13: found targets, other: a
    // capture); it goes out at once on the record connection, or when that connection is next
    // made. False when 64 records are already waiting.
    bool triggerRecord(int trgsrc);

    SimStats stats() const;
    bool recordConnected() const;
    // Requests received on both ports, by "method": "" for a request without a method text
    // or whose JSON did not parse, "(other)" once 64 different names have been seen.
    int requestCount(const std::string& method) const;
    // The last request object of that method, as received (for "" the raw text when it did
    // not parse); null when none came.
    Json::Value lastRequest(const std::string& method) const;
    // The JSON of the last record sent; null before the first.
    Json::Value lastRecord() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
