/*
 * Starts and stops a simulated camera: one SimContext shared by a frame source, a control
 * acceptor, a video acceptor and a record pusher, all built in start() and torn down in stop()
 * under one mutex. start() checks the options, rearms the stop signal, turns on the named faults
 * and loads saved configuration, then listens on both ports; the pusher starts only once both
 * listeners are up. The remaining methods pass through to the context for configuration, faults,
 * statistics and recorded requests. Only running(), controlPort() and videoPort() take the mutex,
 * because they read members that start() and stop() replace.
 */
#include "sim/CameraSim.h"

#include <sys/stat.h>

#include "sim/Acceptor.h"
#include "sim/ControlService.h"
#include "sim/Packets.h"
#include "sim/RecordPusher.h"
#include "sim/SimContext.h"
#include "sim/VideoService.h"

using namespace camsim;

namespace {
// A padded record must still fit the client's record decoder with its JSON.
constexpr uint32_t MAX_RECORD_IMAGE_BYTES = CLIENT_RECORD_DECODER_BYTES - 65536;

// 0 turns the period off; any other value must be at least 10 ms, so 5 is refused while 0 and 10
// pass.
bool offOrAtLeast10(int periodMs)
{
    return periodMs == 0 || periodMs >= 10;
}
} // namespace

// Holds everything the simulator runs; frames, the acceptors and the pusher are set only between a
// successful start() and stop().
struct CameraSim::Impl {
    explicit Impl(const SimOptions& options) : context(options) {}

    SimContext context;
    std::unique_ptr<FrameSource> frames;
    std::unique_ptr<Acceptor> control;
    std::unique_ptr<Acceptor> video;
    std::unique_ptr<RecordPusher> pusher;
    bool running = false;
    std::mutex mutex; // serialises start() and stop()

    bool validOptions();
    void loadState();
};

bool CameraSim::Impl::validOptions()
{
    const SimOptions& o = context.options;
    uint32_t address = 0;
    const char* problem = nullptr;
    // The checks stop at the first problem, so a failed start logs one message; the record host is
    // checked only when a record port is set.
    if (!parseIpv4(o.bindAddress, address))
        problem = "--bind must be a dotted IPv4 address";
    else if (o.width < 16 || o.width > 8192 || o.height < 16 || o.height > 8192)
        problem = "width and height must be 16 to 8192";
    else if (o.fps < 1 || o.fps > 60)
        problem = "fps must be 1 to 60";
    else if (o.targets < 0 || o.targets > MAX_SCENE_TARGETS)
        problem = "targets must be 0 to 48";
    else if (o.heartbeatMs < 10 || o.ackTimeoutMs < 10 || o.resendAfterMs < 10)
        problem = "heartbeat, ack and resend periods must be at least 10 ms";
    else if (o.recordPort != 0 && !parseIpv4(o.recordHost, address))
        problem = "the record host must be a dotted IPv4 address";
    else if (o.recordImageBytes > MAX_RECORD_IMAGE_BYTES)
        problem = "record images may be padded to at most 8 MiB less 64 KiB";
    else if (!offOrAtLeast10(o.recordIntervalMs))
        problem = "the record interval must be 0 (off) or at least 10 ms";
    else if (!offOrAtLeast10(o.cutRecordEveryMs) || !offOrAtLeast10(o.cutVideoEveryMs))
        problem = "cut periods must be 0 (off) or at least 10 ms";
    if (problem) {
        context.log.write("options: %s", problem);
        return false;
    }
    // Every fault name is checked here, so start() can dereference faultFromName's result without
    // testing it.
    for (const std::string& name : o.faults) {
        if (!faultFromName(name)) {
            context.log.write("options: unknown fault \"%s\"", name.c_str());
            return false;
        }
    }
    return true;
}

void CameraSim::Impl::loadState()
{
    const std::string& path = context.options.stateFile;
    if (path.empty())
        return;
    struct stat info {};
    // A missing state file is not an error: the run starts from the defaults.
    if (stat(path.c_str(), &info) != 0) {
        context.log.write("state: %s does not exist yet; it is written on the first set",
                          path.c_str());
        return;
    }
    std::string error;
    if (!context.store.load(path, error)) {
        context.log.write("state: %s; starting from the defaults", error.c_str());
        return;
    }
    // The targets are reloaded only after a load that succeeded.
    context.reloadTargets();
    context.log.write("state: configuration loaded from %s", path.c_str());
}

CameraSim::CameraSim(SimOptions options) : m_impl(std::make_unique<Impl>(options)) {}

CameraSim::~CameraSim()
{
    stop();
}

bool CameraSim::start()
{
    Impl& impl = *m_impl;
    std::lock_guard<std::mutex> lock(impl.mutex);
    // A start while already running, or with invalid options, returns false and leaves everything
    // as it was.
    if (impl.running || !impl.validOptions())
        return false;
    SimContext& context = impl.context;
    const SimOptions& options = context.options;
    // The stop signal raised by an earlier stop() is rearmed before any thread starts.
    context.stop.rearm();
    for (const std::string& name : options.faults)
        context.setFault(*faultFromName(name), true);
    impl.loadState();

    impl.frames = std::make_unique<FrameSource>(context);
    // The video handler keeps this raw pointer; stop() frees frames only after both acceptors are
    // joined, so the pointer outlives every video thread.
    FrameSource* frames = impl.frames.get();
    impl.control =
        std::make_unique<Acceptor>(context, "control", [&context](Fd fd, const std::string& peer) {
            serveControl(context, std::move(fd), peer);
        });
    impl.video = std::make_unique<Acceptor>(context, "video",
                                            [&context, frames](Fd fd, const std::string& peer) {
                                                serveVideo(context, *frames, std::move(fd), peer);
                                            });
    std::string error;
    // If control listens but video does not, both acceptors are destroyed before any thread has
    // started; the destructor's join() closes the control socket.
    if (!impl.control->listen(options.bindAddress, options.controlPort, error) ||
        !impl.video->listen(options.bindAddress, options.videoPort, error)) {
        context.log.write("cannot listen on %s: %s", options.bindAddress.c_str(), error.c_str());
        impl.control.reset();
        impl.video.reset();
        impl.frames.reset();
        return false;
    }
    impl.control->start();
    impl.video->start();
    // The pusher is built and started only after both listeners are up, so a failed listen never
    // leaves it running.
    impl.pusher = std::make_unique<RecordPusher>(context);
    impl.pusher->start();
    impl.running = true;
    context.log.write("listening: control %s:%u, video %s:%u; %dx%d at %d fps, %d targets",
                      options.bindAddress.c_str(), impl.control->port(),
                      options.bindAddress.c_str(), impl.video->port(), options.width,
                      options.height, options.fps,
                      static_cast<int>(context.scene.measure(0, false).size()));
    return true;
}

void CameraSim::stop()
{
    Impl& impl = *m_impl;
    std::lock_guard<std::mutex> lock(impl.mutex);
    if (!impl.running)
        return;
    // Raising stop first lets the pusher and both accept loops end; each is joined before anything
    // is reset, so no thread still uses frames or the acceptors when they are freed.
    impl.context.stop.raise();
    impl.pusher->join();
    impl.control->join();
    impl.video->join();
    impl.pusher.reset();
    impl.control.reset();
    impl.video.reset();
    impl.frames.reset();
    impl.running = false;
    // Cleared here because the pusher has stopped and no record connection is left.
    impl.context.recordConnected = false;
    impl.context.log.write("stopped");
}

bool CameraSim::running() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->running;
}

uint16_t CameraSim::controlPort() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->control ? m_impl->control->port() : 0;
}

uint16_t CameraSim::videoPort() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->video ? m_impl->video->port() : 0;
}

Json::Value CameraSim::config() const
{
    return m_impl->context.store.document();
}

void CameraSim::setConfig(const Json::Value& config)
{
    SimContext& context = m_impl->context;
    context.store.setDocument(config);
    // Only the groups that the new document holds as objects are announced through configChanged;
    // a document that is not an object announces none.
    for (const std::string& key : ControlStore::objectKeys()) {
        if (config.isObject() && config.isMember(key) && config[key].isObject())
            context.configChanged(key);
    }
}

Json::Value CameraSim::configObject(const std::string& bodyKey) const
{
    return m_impl->context.store.object(bodyKey);
}

bool CameraSim::setConfigObject(const std::string& bodyKey, const Json::Value& value)
{
    // A refused replacement announces nothing and returns false.
    if (!m_impl->context.store.replaceObject(bodyKey, value))
        return false;
    m_impl->context.configChanged(bodyKey);
    return true;
}

bool CameraSim::setFault(const std::string& name, bool on)
{
    // An unknown name changes nothing, logs nothing and returns false.
    const auto fault = faultFromName(name);
    if (!fault)
        return false;
    m_impl->context.setFault(*fault, on);
    m_impl->context.log.write("fault %s %s", name.c_str(), on ? "on" : "off");
    return true;
}

bool CameraSim::fault(const std::string& name) const
{
    const auto fault = faultFromName(name);
    return fault && m_impl->context.faults.has(*fault);
}

std::vector<std::string> CameraSim::faultNames()
{
    return allFaultNames();
}

bool CameraSim::triggerRecord(int trgsrc)
{
    return m_impl->context.queueRecord(trgsrc);
}

SimStats CameraSim::stats() const
{
    // No lock is taken; each counter is read in turn into the plain SimStats copy.
    const Counters& c = m_impl->context.counters;
    SimStats s;
    s.controlConnections = c.controlConnections;
    s.videoConnections = c.videoConnections;
    s.recordConnections = c.recordConnections;
    s.framesSent = c.framesSent;
    s.framesDropped = c.framesDropped;
    s.recordsSent = c.recordsSent;
    s.heartbeatsSent = c.heartbeatsSent;
    s.sysEventsSent = c.sysEventsSent;
    s.acksReceived = c.acksReceived;
    s.acksMissing = c.acksMissing;
    s.heartbeatReplies = c.heartbeatReplies;
    s.heartbeatRepliesMissing = c.heartbeatRepliesMissing;
    s.badReplies = c.badReplies;
    s.recordsResent = c.recordsResent;
    s.recordCuts = c.recordCuts;
    s.videoCuts = c.videoCuts;
    return s;
}

bool CameraSim::recordConnected() const
{
    return m_impl->context.recordConnected;
}

int CameraSim::requestCount(const std::string& method) const
{
    return m_impl->context.requestCount(method);
}

Json::Value CameraSim::lastRequest(const std::string& method) const
{
    return m_impl->context.lastRequest(method);
}

Json::Value CameraSim::lastRecord() const
{
    return m_impl->context.lastRecord();
}
