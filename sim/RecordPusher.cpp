/*
 * Runs the thread that connects out to the client's record port and pushes records, heartbeats and
 * system events, then reads the client's replies on the same connection. run resolves the target
 * and connects in a loop; session wraps one connection, and serve is its event loop, sending on
 * timers and queued triggers and matching replies against the replies owed in m_debts. Records
 * wait in m_outgoing; those that need an acknowledgement move to m_unacknowledged until acked or
 * due to be sent again. Settings, triggers, faults and reboots reach the thread through the shared
 * context and its wake descriptor.
 */
#include "sim/RecordPusher.h"

#include <algorithm>
#include <iterator>

#include "sim/JpegEncoder.h"
#include "sim/JsonRead.h"
#include "sim/Packets.h"

namespace camsim {

namespace {

// Milliseconds for a connect attempt, the pause before retrying, the pause after a reboot, and a
// stalled send.
constexpr int CONNECT_TIMEOUT_MS = 2000;
constexpr int RETRY_MS = 1000;
constexpr int REBOOT_PAUSE_MS = 3000;
constexpr int SEND_TIMEOUT_MS = 5000;
// How long a closing connection may take to deliver what was already sent.
constexpr int FINISH_SENDING_MS = 2000;
constexpr int SYSEVENT_EVERY_MS = 45000;
constexpr int RECORD_JPEG_QUALITY = 85;
// Replies are small; more than this many bytes without a complete reply ends the session.
constexpr uint32_t REPLY_DECODER_BYTES = 64 * 1024;
// Cap on records made but not yet sent or acknowledged; past it new records are dropped with a log
// line.
constexpr size_t MAX_OUTGOING_RECORDS = 64;
// Source address used for one connection while wrong-source is armed; packets on that connection
// are logged as refused.
constexpr const char* WRONG_SOURCE = "127.0.0.2";

// Seconds between measurements for each "detect_interval" index: 25, 12, 8, 4, 2, 1 per
// second, then one every 2, 5, 10, 20, 30, 60 s.
constexpr double DETECT_PERIOD_S[] = {1.0 / 25, 1.0 / 12, 1.0 / 8, 1.0 / 4, 1.0 / 2, 1.0,
                                      2.0,      5.0,      10.0,    20.0,    30.0,    60.0};

bool isLoopback(const std::string& address)
{
    // Any address beginning "127." counts as loopback, by prefix alone.
    return address.rfind("127.", 0) == 0;
}

} // namespace

RecordPusher::RecordPusher(SimContext& context) : m_context(context) {}

RecordPusher::~RecordPusher()
{
    // Blocks until run returns, so the stop flag must be raised before destruction.
    join();
}

void RecordPusher::start()
{
    // Call once: assigning to a joinable std::thread terminates the program.
    m_thread = std::thread([this] { run(); });
}

void RecordPusher::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool RecordPusher::resolveTarget(Target& target) const
{
    const SimOptions& options = m_context.options;
    // A fixed record port from the options overrides the stored configuration.
    if (options.recordPort != 0) {
        target = {options.recordHost, options.recordPort};
        return true;
    }
    const Json::Value upload = m_context.store.object("upload_cfg");
    const Json::Value& hosts = member(upload, "hosts");
    if (!hosts.isArray() || hosts.empty())
        return false;
    // Only the first host entry is used.
    const Json::Value& host = hosts[0];
    const int port = intMember(host, "port", 0);
    uint32_t address = 0;
    target.host = stringMember(host, "addr", "");
    target.port = static_cast<uint16_t>(port);
    // The host fields are filled even on failure; true needs enable exactly 1, a port in 1..65535
    // and an address parseIpv4 accepts.
    return intMember(host, "enable", 0) == 1 && port > 0 && port < 65536 &&
           parseIpv4(target.host, address);
}

std::string RecordPusher::sourceFor(const Target& target) const
{
    // An armed wrong source wins over everything; run disarms it once a connection is made.
    if (m_context.wrongSourceArmed.load())
        return WRONG_SOURCE;
    // The client accepts records only from the address it talks to; leave from that same
    // address when it can reach the target.
    const std::string& bind = m_context.options.bindAddress;
    // An empty source leaves the choice to the system: when bound to all interfaces, or when one
    // of the bind address and the target is loopback and the other is not, since a loopback source
    // cannot reach a non-loopback host.
    if (bind == "0.0.0.0" || isLoopback(bind) != isLoopback(target.host))
        return "";
    return bind;
}

RecordPusher::Settings RecordPusher::readSettings() const
{
    const Json::Value trigger = m_context.store.object("trigger_cfg");
    const Json::Value tpd = m_context.store.object("tpd_cfg");
    Settings s;
    // Negative auto_trigger values count as 0, which is off.
    s.autoTriggerS = std::max(0, intMember(trigger, "auto_trigger", 0));
    // video_trigger is a nested object whose enable must be exactly 1.
    s.videoTrigger = intMember(member(trigger, "video_trigger"), "enable", 0) == 1;
    // Defaults to 5 (one per second) and is clamped to the 12 entries of DETECT_PERIOD_S, so 20
    // becomes 11, one every 60 s.
    s.detectIndex = std::clamp(intMember(tpd, "detect_interval", 5), 0, 11);
    s.originBottomLeft = intMember(tpd, "coordinate_system", 0) == 1;
    return s;
}

void RecordPusher::run()
{
    std::string lastFailure;
    int failures = 0;
    while (!m_context.stop.raised()) {
        Target target;
        // Without a usable target the thread waits until pusherWake is signalled or the retry time
        // passes, then reads the configuration again.
        if (!resolveTarget(target)) {
            waitReadable(m_context.pusherWake.fd(), m_context.stop, RETRY_MS);
            // Draining clears the wake-up so the next wait does not return at once.
            m_context.pusherWake.drain();
            continue;
        }
        const std::string source = sourceFor(target);
        Fd connection;
        std::string error;
        const IoResult result = connectTo(target.host, target.port, source, m_context.stop,
                                          CONNECT_TIMEOUT_MS, connection, error);
        // A stop raised during the connect ends the thread.
        if (result == IoResult::Stopped)
            return;
        if (result != IoResult::Ok) {
            // Once per distinct failure and then every 30 attempts: a missing client is
            // normal and must not flood the log.
            if (error != lastFailure || ++failures % 30 == 0)
                m_context.log.write("record: cannot connect to %s:%u: %s; retrying every 1 s",
                                    target.host.c_str(), target.port, error.c_str());
            lastFailure = error;
            sleepUnlessStopped(m_context.stop, RETRY_MS);
            continue;
        }
        lastFailure.clear();
        failures = 0;
        // Only a connection that was made uses up the wrong source address.
        if (source == WRONG_SOURCE)
            m_context.wrongSourceArmed = false;
        // Kept for the whole session so sendPacket can log this connection's packets as refused.
        m_fromWrongSource = source == WRONG_SOURCE;
        // Taken before the session, so a reboot during it is seen afterwards and gives the longer
        // pause.
        const uint64_t generation = m_context.rebootGeneration.load();
        m_peer = target.host + ":" + std::to_string(target.port);
        m_context.log.write("record %s: connected from %s", m_peer.c_str(),
                            source.empty() ? "the default address" : source.c_str());
        m_context.recordConnected = true;
        // session owns the descriptor and returns when the connection is over.
        session(std::move(connection), target);
        m_context.recordConnected = false;
        const bool rebooted = m_context.rebootGeneration.load() != generation;
        // After a reboot the pause before reconnecting is 3 s, after any other end 1 s.
        sleepUnlessStopped(m_context.stop, rebooted ? REBOOT_PAUSE_MS : RETRY_MS);
    }
}

RecordPusher::Sent RecordPusher::sendPacket(int fd, const Json::Value& json,
                                            const std::vector<uint8_t>& payload,
                                            bool oversizeAllowed, const char* what,
                                            std::string refusal)
{
    const FaultSet& faults = m_context.faults;
    // Silent sends nothing, and callers then record no owed reply.
    if (faults.has(Fault::Silent))
        return Sent::Suppressed;
    WireFaults wire;
    wire.badJson = faults.has(Fault::BadJson);
    wire.garbage = faults.has(Fault::GarbageBetweenPackets);
    // Only records may be padded past the client's record decoder; heartbeats and events pass
    // false.
    if (oversizeAllowed && faults.has(Fault::OversizePacket))
        wire.minimumBytes = CLIENT_RECORD_DECODER_BYTES + 65536;
    const std::vector<uint8_t> packet = buildPacket(json, payload.data(), payload.size(), wire);
    if (packet.empty()) {
        m_context.log.write("record %s: %s could not be packed", m_peer.c_str(), what);
        return Sent::Unpackable;
    }
    const bool halve = faults.has(Fault::CloseMidPacket);
    // cut is the random truncation armed by session; halving takes precedence and leaves the cut
    // time armed.
    const bool cut = !halve && Clock::now() >= m_cutAt;
    size_t length = packet.size();
    if (halve)
        length = packet.size() / 2;
    else if (cut)
        length = std::uniform_int_distribution<size_t>(0, packet.size() - 1)(m_random);
    const IoResult result = sendAll(fd, packet.data(), length, m_context.stop, SEND_TIMEOUT_MS);
    if (result != IoResult::Ok) {
        if (result != IoResult::Stopped)
            m_context.log.write("record %s: sending %s failed (%s), closing", m_peer.c_str(), what,
                                result == IoResult::Timeout ? "the client does not read"
                                                            : "connection lost");
        return Sent::Failed;
    }
    // Failed after a partial send ends the session, which closes the socket in the middle of the
    // packet.
    if (halve) {
        m_context.log.write("record %s: send half of %s, closing", m_peer.c_str(), what);
        return Sent::Failed;
    }
    if (cut) {
        ++m_context.counters.recordCuts;
        m_context.log.write("record %s: cut %s after %zu of %zu bytes (cut-record-every), closing",
                            m_peer.c_str(), what, length, packet.size());
        return Sent::Failed;
    }
    // A wire fault sets the logged refusal reason, ahead of any reason the caller passed.
    if (wire.badJson)
        refusal = "its JSON is cut short (bad-json)";
    else if (wire.minimumBytes)
        refusal = "its packet is larger than the client's decoder (oversize-packet)";
    else if (m_fromWrongSource)
        refusal = "the connection comes from the wrong address (wrong-source)";
    m_context.log.write("record %s: send %s (packet of %zu bytes)%s%s", m_peer.c_str(), what,
                        packet.size(), refusal.empty() ? "" : "; refused: ", refusal.c_str());
    // A reply is owed only for a packet the client could read.
    return wire.badJson || wire.minimumBytes ? Sent::Unreadable : Sent::Yes;
}

void RecordPusher::makeRecord(int trgsrc, const Settings& settings)
{
    // Records still queued and records awaiting an ack both count toward the cap.
    const size_t waiting = m_outgoing.size() + m_unacknowledged.size();
    if (waiting >= MAX_OUTGOING_RECORDS) {
        m_context.log.write("record %s: record trgsrc %d not made: %zu records already wait to "
                            "be sent or acknowledged",
                            m_peer.c_str(), trgsrc, waiting);
        return;
    }
    // Readings and image come from the same scene time so they agree.
    const double t = m_context.sceneTime();
    const std::vector<TargetReading> readings =
        m_context.scene.measure(t, settings.originBottomLeft);
    Image image;
    m_context.scene.render(t, 1, image);
    OutgoingRecord record;
    if (!encodeJpeg(image, RECORD_JPEG_QUALITY, record.payload)) {
        m_context.log.write("record %s: JPEG encoding failed, record skipped", m_peer.c_str());
        return;
    }
    // The padded JPEG is what "bytes" and the payload both report.
    padJpeg(record.payload, m_context.options.recordImageBytes);
    const FaultSet& faults = m_context.faults;
    const std::string time =
        faults.has(Fault::TimePath) ? std::string("../x") : m_context.recordClock.next();
    ImageRef ref;
    // Offset 16 with bytes equal to the whole payload puts the image's end 16 bytes past the
    // payload.
    ref.offset = faults.has(Fault::ImagePastPayload) ? 16 : 0;
    ref.bytes = static_cast<uint32_t>(record.payload.size());
    ref.width = image.width;
    ref.height = image.height;
    record.trgsrc = trgsrc;
    // m_recordSequence is not reset per connection, so sequence numbers keep rising across
    // reconnects.
    record.json = recordJson(trgsrc, time, ++m_recordSequence, readings, {ref});
    // about is the key takeAcknowledgement matches on and the name used in logs.
    record.about = "record trgsrc " + std::to_string(trgsrc) + " time " + time;
    record.what = record.about + " image " + recordImageFileName(time, 0) + " " +
                  std::to_string(ref.bytes) + " bytes";
    if (faults.has(Fault::TimePath))
        record.refusal = "its time is a path (time-path)";
    else if (faults.has(Fault::ImagePastPayload))
        record.refusal = "its image reaches past the payload (image-past-payload)";
    m_outgoing.push_back(std::move(record));
}

bool RecordPusher::sendWaitingRecords(int fd)
{
    // One acknowledged record at a time: the acknowledgement names no record, so only while
    // a single one is awaited can it be told which record it is for (one the client could not
    // store gets none, and the next acknowledgement would otherwise be taken for it).
    while (!m_outgoing.empty() && m_unacknowledged.empty()) {
        OutgoingRecord& record = m_outgoing.front();
        const std::string what = record.sentBefore ? record.what + " again" : record.what;
        // Counted before the bytes leave, so whoever receives the record already sees it here.
        if (!m_context.faults.has(Fault::Silent)) {
            ++m_context.counters.recordsSent;
            if (record.sentBefore)
                ++m_context.counters.recordsResent;
            m_context.setLastRecord(record.json);
        }
        const Sent sent =
            sendPacket(fd, record.json, record.payload, true, what.c_str(), record.refusal);
        // The record stays at the front of m_outgoing, marked as sent before, and goes out first
        // on the next connection.
        if (sent == Sent::Failed) {
            record.sentBefore = true;
            return false;
        }
        // The client acknowledges every record except measurements; until it has, the record
        // is kept to be sent again.
        if (sent == Sent::Yes && record.trgsrc != TRGSRC_MEASUREMENT) {
            const auto now = Clock::now();
            // The two times differ: at the ack deadline (ackTimeoutMs) a missing ack is counted,
            // and at resendAfterMs the record is queued to go out again.
            m_debts.push_back({Owed::RecordAck,
                               now + std::chrono::milliseconds(m_context.options.ackTimeoutMs),
                               record.about});
            record.sentBefore = true;
            m_unacknowledged.push_back(
                {std::move(record),
                 now + std::chrono::milliseconds(m_context.options.resendAfterMs)});
        }
        // Measurements, and records that were unreadable or suppressed, are dropped here and never
        // resent.
        m_outgoing.pop_front();
    }
    return true;
}

size_t RecordPusher::requeueUnacknowledged(Clock::time_point dueBy)
{
    size_t count = 0;
    // Oldest first in front of the records not sent yet, in the order they were made.
    auto at = m_outgoing.begin();
    // Entries are appended with now plus the same resendAfterMs, so resendAt rises along the deque
    // and stopping at the first not yet due is enough.
    while (!m_unacknowledged.empty() && m_unacknowledged.front().resendAt <= dueBy) {
        Unacknowledged& entry = m_unacknowledged.front();
        m_context.log.write("record %s: no ack of %s, sending it again", m_peer.c_str(),
                            entry.record.about.c_str());
        at = std::next(m_outgoing.insert(at, std::move(entry.record)));
        m_unacknowledged.pop_front();
        ++count;
    }
    return count;
}

void RecordPusher::takeAcknowledgement(const std::string& about)
{
    // A record no longer awaited, already requeued or acked, is ignored.
    const auto found =
        std::find_if(m_unacknowledged.begin(), m_unacknowledged.end(),
                     [&about](const Unacknowledged& u) { return u.record.about == about; });
    if (found != m_unacknowledged.end())
        m_unacknowledged.erase(found);
}

bool RecordPusher::sendRecord(int fd, int trgsrc, const Settings& settings)
{
    // The record made may not be the one sent: earlier waiting records go first, and none goes
    // while one is unacknowledged.
    makeRecord(trgsrc, settings);
    return sendWaitingRecords(fd);
}

bool RecordPusher::sendHeartbeat(int fd)
{
    const Json::Value json =
        heartbeatJson(clockText(std::chrono::system_clock::now()), ++m_heartbeatSequence);
    if (!m_context.faults.has(Fault::Silent))
        ++m_context.counters.heartbeatsSent;
    // Heartbeats never get the oversize padding.
    const Sent sent = sendPacket(fd, json, {}, false, "heartbeat");
    if (sent == Sent::Failed)
        return false;
    // Only a heartbeat the client could read makes a reply owed.
    if (sent == Sent::Yes)
        m_debts.push_back({Owed::HeartbeatReply,
                           Clock::now() + std::chrono::milliseconds(m_context.options.ackTimeoutMs),
                           "heartbeat"});
    return true;
}

bool RecordPusher::sendSysEvent(int fd, const char* event, const char* text)
{
    const Json::Value json = sysEventJson(clockText(std::chrono::system_clock::now()), event, text);
    if (!m_context.faults.has(Fault::Silent))
        ++m_context.counters.sysEventsSent;
    // System events owe no reply; only a failed send ends the session.
    return sendPacket(fd, json, {}, false, "sysevent") != Sent::Failed;
}

void RecordPusher::countMissing(const Debt& debt, const char* why)
{
    if (debt.what == Owed::RecordAck)
        ++m_context.counters.acksMissing;
    else
        ++m_context.counters.heartbeatRepliesMissing;
    m_context.log.write("record %s: missing reply to %s: %s", m_peer.c_str(), debt.about.c_str(),
                        why);
}

void RecordPusher::expireDebts(Clock::time_point now)
{
    // Debts are pushed with now plus the same ackTimeoutMs, so they expire in order and the front
    // is the oldest.
    while (!m_debts.empty() && m_debts.front().deadline <= now) {
        countMissing(m_debts.front(), "none came in time");
        m_debts.pop_front();
    }
}

void RecordPusher::handleReply(const std::string& text)
{
    Json::Value reply;
    // Unparsable text counts as a bad reply and settles no debt.
    if (!parseJson(text.data(), text.size(), reply)) {
        ++m_context.counters.badReplies;
        m_context.log.write("record %s: recv unparsable reply", m_peer.c_str());
        return;
    }
    const std::string method = stringMember(reply, "method", "");
    Owed kind;
    if (method == "heartbeat")
        kind = Owed::HeartbeatReply;
    else if (method == "record")
        kind = Owed::RecordAck;
    else {
        ++m_context.counters.badReplies;
        m_context.log.write("record %s: recv reply with unexpected method \"%s\"", m_peer.c_str(),
                            method.c_str());
        return;
    }
    // The client answers in order, so an owed reply passed over by a later one never comes.
    while (!m_debts.empty() && m_debts.front().what != kind) {
        countMissing(m_debts.front(), "a later reply came first");
        m_debts.pop_front();
    }
    // Either nothing was owed, or every owed reply was of the other kind and has just been counted
    // missing.
    if (m_debts.empty()) {
        ++m_context.counters.badReplies;
        m_context.log.write("record %s: recv %s reply that was not owed", m_peer.c_str(),
                            method.c_str());
        // Late, but it can only be for the one record awaited: it need not come again.
        if (kind == Owed::RecordAck && isRecordAck(reply) && !m_unacknowledged.empty())
            takeAcknowledgement(m_unacknowledged.front().record.about);
        return;
    }
    // Copied before pop_front destroys the front debt.
    const std::string about = m_debts.front().about;
    m_debts.pop_front();
    if (kind == Owed::HeartbeatReply) {
        if (isHeartbeatReply(reply)) {
            ++m_context.counters.heartbeatReplies;
            m_context.log.write("record %s: recv heartbeat reply, client time %s", m_peer.c_str(),
                                stringMember(reply, "time", "").c_str());
        } else {
            // A malformed heartbeat reply counts both as a bad reply and as a missing one.
            ++m_context.counters.badReplies;
            ++m_context.counters.heartbeatRepliesMissing;
            m_context.log.write("record %s: recv malformed heartbeat reply: %s", m_peer.c_str(),
                                compactJson(reply).c_str());
        }
        return;
    }
    // The debt is spent even when the ack is malformed; the record then stays unacknowledged and
    // goes out again at its resend time.
    if (isRecordAck(reply)) {
        ++m_context.counters.acksReceived;
        takeAcknowledgement(about);
        m_context.log.write("record %s: recv ack of %s", m_peer.c_str(), about.c_str());
    } else {
        ++m_context.counters.badReplies;
        ++m_context.counters.acksMissing;
        m_context.log.write("record %s: recv malformed ack of %s: %s", m_peer.c_str(),
                            about.c_str(), compactJson(reply).c_str());
    }
}

void RecordPusher::session(Fd connection, const Target& target)
{
    ++m_context.counters.recordConnections;
    // Each connection starts owing nothing.
    m_debts.clear();
    const int cutEveryMs = m_context.options.cutRecordEveryMs;
    // max disables the random cut; with cut-record-every of N ms the cut lands anywhere in 0..2N
    // ms, N on average, and is armed once per connection.
    m_cutAt = Clock::time_point::max();
    if (cutEveryMs > 0)
        m_cutAt = Clock::now() + std::chrono::milliseconds(std::uniform_int_distribution<int>(
                                     0, 2 * cutEveryMs)(m_random));
    serve(connection.get(), target);
    // A packet that was sent whole must reach the client before the socket closes: it is not
    // sent again.
    if (!finishSending(connection.get(), FINISH_SENDING_MS))
        m_context.log.write("record %s: the client did not take everything sent before the "
                            "close",
                            m_peer.c_str());
    // Replies still owed when the connection ends will never come; the records they were for
    // go out again on the next connection.
    for (const Debt& debt : m_debts)
        countMissing(debt, "the connection ended");
    m_debts.clear();
    // Every unacknowledged record goes back to m_outgoing, so the next connection sends it first.
    requeueUnacknowledged(Clock::time_point::max());
}

void RecordPusher::serve(int fd, const Target& target)
{
    const uint64_t generation = m_context.rebootGeneration.load();
    const auto heartbeatEvery = std::chrono::milliseconds(m_context.options.heartbeatMs);
    const auto never = Clock::time_point::max();
    PacketReader reader(REPLY_DECODER_BYTES);
    // Up to 10240 bytes per receive.
    std::vector<uint8_t> buffer(10240);
    std::vector<ReceivedPacket> packets;

    // Snapshots of the store and target versions; a later change makes the loop read the settings
    // again or send a found-targets record.
    uint64_t seenVersion = m_context.store.version();
    uint64_t seenTargets = m_context.targetsVersion.load();
    Settings settings = readSettings();
    auto now = Clock::now();
    auto nextHeartbeat = now + heartbeatEvery;
    auto nextSysEvent = now + std::chrono::milliseconds(SYSEVENT_EVERY_MS);
    auto autoPeriod = [&] { return std::chrono::seconds(settings.autoTriggerS); };
    auto detectPeriod = [&] {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(DETECT_PERIOD_S[settings.detectIndex]));
    };
    // A timer that is off holds time_point::max, so it never fires and never shortens the wait.
    auto nextAuto = settings.autoTriggerS > 0 ? now + autoPeriod() : never;
    auto nextDetect = settings.videoTrigger ? now + detectPeriod() : never;
    const auto interval = std::chrono::milliseconds(m_context.options.recordIntervalMs);
    auto nextInterval = interval.count() > 0 ? now + interval : never;

    // Each connection starts with an online event and a found-targets record; any failed send ends
    // the session.
    if (!sendSysEvent(fd, "online", "camera started pushing records") ||
        !sendRecord(fd, TRGSRC_FOUND, settings))
        return;

    for (;;) {
        if (m_context.stop.raised())
            return;
        if (m_context.rebootGeneration.load() != generation) {
            m_context.log.write("record %s: closed by the reboot", m_peer.c_str());
            return;
        }
        now = Clock::now();
        if (m_context.store.version() != seenVersion) {
            seenVersion = m_context.store.version();
            Target current;
            // Any configuration change resolves the target again; a different or unusable host
            // closes the connection so run connects to the new one.
            if (!resolveTarget(current) || !(current == target)) {
                m_context.log.write("record %s: upload host 0 changed, closing", m_peer.c_str());
                return;
            }
            const Settings old = settings;
            settings = readSettings();
            // A timer restarts only when its own setting changed, so unrelated edits do not
            // postpone it.
            if (settings.autoTriggerS != old.autoTriggerS)
                nextAuto = settings.autoTriggerS > 0 ? now + autoPeriod() : never;
            if (settings.videoTrigger != old.videoTrigger ||
                settings.detectIndex != old.detectIndex)
                nextDetect = settings.videoTrigger ? now + detectPeriod() : never;
        }
        if (m_context.targetsVersion.load() != seenTargets) {
            seenTargets = m_context.targetsVersion.load();
            if (!sendRecord(fd, TRGSRC_FOUND, settings))
                return;
        }
        int queued = 0;
        // Drains every queued trigger; popRecord sets queued to the trgsrc to send.
        while (m_context.popRecord(queued)) {
            if (!sendRecord(fd, queued, settings))
                return;
        }
        if (now >= nextHeartbeat) {
            if (!sendHeartbeat(fd))
                return;
            nextHeartbeat = now + heartbeatEvery;
        }
        if (now >= nextSysEvent) {
            if (!sendSysEvent(fd, "status", "running"))
                return;
            nextSysEvent = now + std::chrono::milliseconds(SYSEVENT_EVERY_MS);
        }
        if (now >= nextAuto) {
            if (!sendRecord(fd, TRGSRC_MEASUREMENT, settings))
                return;
            // Missed periods are skipped: the next one is never scheduled before now.
            nextAuto = std::max(nextAuto + autoPeriod(), Clock::now());
        }
        if (now >= nextDetect) {
            if (!sendRecord(fd, TRGSRC_MEASUREMENT, settings))
                return;
            // A measurement that took longer than the period delays the next one instead of
            // piling them up.
            nextDetect = std::max(nextDetect + detectPeriod(), Clock::now());
        }
        if (now >= nextInterval) {
            if (!sendRecord(fd, m_context.options.recordIntervalTrgsrc, settings))
                return;
            nextInterval = std::max(nextInterval + interval, Clock::now());
        }
        expireDebts(Clock::now());
        // Records due to be sent again are moved back into m_outgoing and sent at once.
        if (requeueUnacknowledged(Clock::now()) > 0 && !sendWaitingRecords(fd))
            return;

        // Sleeps until the earliest timer, owed-reply deadline or resend time; the wait is clamped
        // to 0..1000 ms so stop and reboot are checked at least once a second.
        auto wakeAt = std::min({nextHeartbeat, nextSysEvent, nextAuto, nextDetect, nextInterval});
        if (!m_debts.empty())
            wakeAt = std::min(wakeAt, m_debts.front().deadline);
        if (!m_unacknowledged.empty())
            wakeAt = std::min(wakeAt, m_unacknowledged.front().resendAt);
        const auto waitMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - Clock::now()).count();
        bool woke = false;
        const IoResult waited =
            waitReadable(fd, m_context.stop, static_cast<int>(std::clamp<int64_t>(waitMs, 0, 1000)),
                         m_context.pusherWake.fd(), &woke);
        if (woke)
            m_context.pusherWake.drain();
        if (waited == IoResult::Stopped)
            return;
        // A timeout or wake-up goes round the loop to run the timers and reads nothing.
        if (waited != IoResult::Ok)
            continue;
        const long n = receiveSome(fd, buffer.data(), buffer.size());
        // -1 is taken as nothing to read yet; 0 and other negative values end the session.
        if (n == -1)
            continue;
        if (n <= 0) {
            m_context.log.write("record %s: %s", m_peer.c_str(),
                                n == 0 ? "closed by the client" : "connection failed");
            return;
        }
        packets.clear();
        reader.feed(buffer.data(), static_cast<size_t>(n), packets);
        for (const ReceivedPacket& packet : packets)
            handleReply(packet.json);
        // An acknowledgement lets the next waiting record go.
        if (!sendWaitingRecords(fd))
            return;
        // Checked after the replies are handled, so a stream of junk or a reply too large for the
        // reader ends the session once it passes the reader's capacity.
        if (reader.bytesSincePacket() > reader.capacity()) {
            m_context.log.write("record %s: %zu bytes from the client without a packet, closing",
                                m_peer.c_str(), reader.bytesSincePacket());
            return;
        }
    }
}

} // namespace camsim
