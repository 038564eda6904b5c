#pragma once

// The camera's push connection to the client's record server: made to upload host 0 and kept
// up (a new attempt every second), carrying heartbeats, system events and records, and
// checking every reply the client owes.

#include <chrono>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim/PacketReader.h"
#include "sim/SimContext.h"
#include "sim/SimSocket.h"

namespace camsim {

class RecordPusher final {
public:
    explicit RecordPusher(SimContext& context);
    ~RecordPusher();
    RecordPusher(const RecordPusher&) = delete;
    RecordPusher& operator=(const RecordPusher&) = delete;

    void start();
    void join(); // after the stop signal is raised

private:
    using Clock = std::chrono::steady_clock;

    struct Target {
        std::string host;
        uint16_t port = 0;
        bool operator==(const Target&) const = default;
    };
    enum class Owed { RecordAck, HeartbeatReply };
    struct Debt {
        Owed what;
        Clock::time_point deadline;
        std::string about; // for the log line
    };
    // What the session derives from the configuration; refreshed when the store changes.
    struct Settings {
        int autoTriggerS = 0;
        bool videoTrigger = false;
        int detectIndex = 5;
        bool originBottomLeft = false;
    };
    // Yes: sent whole. Unreadable: sent whole, but a fault damaged it so that no reply is owed.
    // Suppressed: nothing sent ("silent"). Unpackable: could not be built. Failed: the
    // connection is over (lost, or cut on purpose), possibly in the middle of the packet.
    enum class Sent { Yes, Unreadable, Suppressed, Unpackable, Failed };
    // A record is made once and kept until the client has acknowledged it (or, for one that
    // is never acknowledged, until its packet has gone out whole): one that a connection cut
    // part-way, or that no acknowledgement followed in time, goes out again unchanged.
    struct OutgoingRecord {
        int trgsrc = 0;
        Json::Value json;
        std::vector<uint8_t> payload;
        std::string about;   // "record trgsrc N time T", for the reply log lines
        std::string what;    // about plus the image file the client derives and its size
        std::string refusal; // why the client will refuse it, when a fault made sure of that
        bool sentBefore = false;
    };
    struct Unacknowledged {
        OutgoingRecord record;
        Clock::time_point resendAt;
    };

    void run();
    bool resolveTarget(Target& target) const;
    std::string sourceFor(const Target& target) const;
    void session(Fd connection, const Target& target);
    void serve(int fd, const Target& target);
    Settings readSettings() const;

    Sent sendPacket(int fd, const Json::Value& json, const std::vector<uint8_t>& payload,
                    bool oversizeAllowed, const char* what, std::string refusal = {});
    // Makes a record and sends it after every record still waiting. False when the
    // connection is over.
    bool sendRecord(int fd, int trgsrc, const Settings& settings);
    void makeRecord(int trgsrc, const Settings& settings);
    bool sendWaitingRecords(int fd);
    // Puts records without an acknowledgement back in front of the waiting ones: those due
    // by now, or all of them (the connection ended). Returns how many.
    size_t requeueUnacknowledged(Clock::time_point dueBy);
    void takeAcknowledgement(const std::string& about);
    void countMissing(const Debt& debt, const char* why);
    bool sendHeartbeat(int fd);
    bool sendSysEvent(int fd, const char* event, const char* text);
    void handleReply(const std::string& text);
    void expireDebts(Clock::time_point now);

    SimContext& m_context;
    std::thread m_thread;
    std::deque<Debt> m_debts;
    std::deque<OutgoingRecord> m_outgoing;
    std::deque<Unacknowledged> m_unacknowledged; // oldest first
    std::mt19937_64 m_random{std::random_device{}()};
    Clock::time_point m_cutAt = Clock::time_point::max(); // of the current connection
    bool m_fromWrongSource = false;                       // the current connection's source
    uint64_t m_recordSequence = 0;
    uint64_t m_heartbeatSequence = 0;
    std::string m_peer;
};

} // namespace camsim
