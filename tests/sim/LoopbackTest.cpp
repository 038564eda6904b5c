// The simulator over real loopback sockets: control exchanges, video frames, the record push
// and every fault switch, seen by a small client built on the packet codec.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <unistd.h>

#include "SimFixture.h"
#include "sim/ClockText.h"
#include "sim/ControlStore.h"
#include "sim/JsonRead.h"
#include "sim/Packets.h"
#include "support/ScratchDir.h"

using namespace simtest;

namespace {

// Builds the smallest request there is: an object holding only the method name.
Json::Value request(const char* method)
{
    Json::Value r;
    r["method"] = method;
    return r;
}

// Sends one request and waits for the next JSON packet on the given stream. The stream must be the
// one already used on this socket, because it keeps bytes read past the previous packet. A failed
// send is recorded but still waited on.
Json::Value transact(const Socket& s, PacketStream& stream, const Json::Value& req,
                     int timeoutMs = 8000)
{
    EXPECT_TRUE(sendJson(s, req));
    return stream.nextJson(s, timeoutMs);
}

// ---------------------------------------------------------------- control port

using ControlPort = SimFixture;

// Every get and set pair runs over one connection, followed by an order, an unknown method and
// reboot. The connection counter must end at 1.
TEST_F(ControlPort, EveryMethodOnOneConnection)
{
    CameraSim& sim = start();
    Socket s = connectTo(sim.controlPort());
    ASSERT_TRUE(s.valid());
    PacketStream stream;
    const std::pair<const char*, const char*> objects[] = {
        {"network", "network_cfg"}, {"exposure", "exposure_cfg"}, {"upload", "upload_cfg"},
        {"siteinfo", "siteinfo"},   {"video", "video_cfg"},       {"trigger", "trigger_cfg"},
        {"tpd", "tpd_cfg"}};
    for (const auto& [name, key] : objects) {
        SCOPED_TRACE(name);
        const std::string get = std::string("get_configure_") + name;
        const std::string set = std::string("set_configure_") + name;
        const Json::Value ack = transact(s, stream, request(get.c_str()));
        EXPECT_EQ(ack["method"].asString(), get);
        EXPECT_EQ(ack["code"], 0);
        EXPECT_EQ(ack["msg"].asString(), "successed");
        ASSERT_TRUE(ack[key].isObject());

        Json::Value body = ack[key];
        // An unknown member added to the body shows that a set stores the whole body it was given.
        body["touched_by_test"] = 1;
        Json::Value setRequest = request(set.c_str());
        setRequest[key] = body;
        const Json::Value setAck = transact(s, stream, setRequest);
        EXPECT_EQ(setAck["method"].asString(), set);
        EXPECT_EQ(setAck["code"], 0);
        // A set ack carries no body, and lastRequest keeps the body exactly as sent.
        EXPECT_FALSE(setAck.isMember(key));
        EXPECT_EQ(sim.configObject(key)["touched_by_test"], 1);
        EXPECT_EQ(sim.lastRequest(set)[key], body);
    }
    Json::Value trigger = request("trigger");
    trigger["trigger_info"]["lane"] = 1;
    EXPECT_EQ(transact(s, stream, trigger)["code"], 0);
    const Json::Value unknown = transact(s, stream, request("format_disk"));
    EXPECT_EQ(unknown["method"].asString(), "format_disk");
    EXPECT_NE(unknown["code"].asInt(), 0);
    EXPECT_TRUE(unknown["msg"].isString());
    EXPECT_EQ(transact(s, stream, request("reboot"))["code"], 0);

    // Each method was requested once on this connection, whether or not it was known.
    EXPECT_EQ(sim.requestCount("get_configure_tpd"), 1);
    EXPECT_EQ(sim.requestCount("format_disk"), 1);
    EXPECT_EQ(sim.stats().controlConnections, 1u);
    s.close();
    // The server sees the close on its own thread, so the test waits for the log line instead of
    // checking at once.
    EXPECT_TRUE(waitUntil([&] { return logLines("closed by the client") == 1; }, 8000));
}

// Three misbehaving clients run alongside a good one, and the good connection must keep working
// throughout.
TEST_F(ControlPort, BadClientsLoseOnlyTheirOwnConnection)
{
    CameraSim& sim = start();
    Socket good = connectTo(sim.controlPort());
    PacketStream goodStream;

    // Garbage: bytes that never form a packet.
    Socket junk = connectTo(sim.controlPort());
    // 300 KiB of the pattern i*31+7 never forms a packet. The server must close the connection by
    // itself and log it once.
    std::vector<uint8_t> noise(300 * 1024);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<uint8_t>(i * 31 + 7);
    sendAll(junk, noise);
    std::vector<uint8_t> ignored;
    EXPECT_TRUE(readUntilClosed(junk, 8000, ignored));
    EXPECT_EQ(logLines("without a packet"), 1u);

    // Half a request, then gone.
    Socket early = connectTo(sim.controlPort());
    // Half of a valid packet is sent before the close, so the server sees a close in the middle of
    // a packet.
    std::vector<uint8_t> half = camsim::buildPacket(request("get_configure_tpd"), nullptr, 0);
    half.resize(half.size() / 2);
    sendAll(early, half);
    early.close();

    // A request whose JSON does not parse is answered with an error, and the connection goes on.
    camsim::WireFaults cut;
    cut.badJson = true;
    EXPECT_TRUE(sendAll(good, camsim::buildPacket(request("get_configure_tpd"), nullptr, 0, cut)));
    EXPECT_NE(goodStream.nextJson(good, 8000)["code"].asInt(), 0);
    EXPECT_EQ(transact(good, goodStream, request("get_configure_siteinfo"))["code"], 0);
    // Of the three extra connections only the half-packet one was closed by the client. The junk
    // connection was closed by the server.
    EXPECT_TRUE(waitUntil([&] { return logLines("closed by the client") == 1; }, 8000));

    // Endless new method names are all answered, but stop growing the request table.
    for (int i = 0; i < 100; ++i) {
        // Each name is new and carries a line break. A nonzero code is expected for every one of
        // them.
        const std::string name = "probe_" + std::to_string(i) + "\nforged log line";
        ASSERT_NE(transact(good, goodStream, request(name.c_str()))["code"].asInt(), 0);
    }
    // Past some number of distinct names the requests are counted under "(other)". The line break
    // appears as '?' in the log.
    EXPECT_GT(sim.requestCount("(other)"), 0);
    EXPECT_EQ(logLines("\nforged log line"), 0u); // the line break is not kept
    EXPECT_GT(logLines("?forged log line"), 0u);
}

// With late-ack the answer must arrive after the client's 5000 ms limit has passed but within
// about 8.2 s. At least 5900 ms must pass between the send and the answer.
TEST_F(ControlPort, LateAckComesAfterSixSeconds)
{
    SimOptions o = baseOptions();
    o.faults = {"late-ack"};
    CameraSim& sim = start(o);
    Socket s = connectTo(sim.controlPort());
    PacketStream stream;
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(sendJson(s, request("get_configure_video")));
    EXPECT_FALSE(stream.next(s, 5200)); // the client's 5000 ms time-out passes first
    const Json::Value ack = stream.nextJson(s, 3000);
    EXPECT_EQ(ack["code"], 0);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(5900));
}

// The check gets the packet read within 2500 ms (empty if none came) and the stream, for the byte
// counts and the close state.
struct ControlFaultCase {
    const char* fault;
    std::function<void(const std::optional<camsim::ReceivedPacket>&, const PacketStream&)> check;
};

TEST_F(ControlPort, FaultSwitches)
{
    const ControlFaultCase cases[] = {
        {"ack-other-method",
         [](const auto& p, const auto&) {
             ASSERT_TRUE(p);
             EXPECT_NE(parse(p->json)["method"].asString(), "get_configure_upload");
             EXPECT_EQ(parse(p->json)["code"], 0);
         }},
        {"nonzero-code",
         [](const auto& p, const auto&) {
             ASSERT_TRUE(p);
             EXPECT_EQ(parse(p->json)["method"].asString(), "get_configure_upload");
             EXPECT_NE(parse(p->json)["code"].asInt(), 0);
             EXPECT_FALSE(parse(p->json).isMember("upload_cfg"));
         }},
        {"bad-json",
         [](const auto& p, const auto&) {
             ASSERT_TRUE(p);
             EXPECT_TRUE(parse(p->json).isNull());
         }},
        {"garbage-between-packets",
         [](const auto& p, const PacketStream& s) {
             ASSERT_TRUE(p);
             EXPECT_EQ(parse(p->json)["code"], 0);
             // The stream's first four bytes are something other than "ENV1", yet a whole packet
             // with code 0 is still found after them.
             EXPECT_NE(std::string(s.firstBytes().begin(), s.firstBytes().begin() + 4), "ENV1");
         }},
        {"oversize-packet",
         [](const auto& p, const PacketStream& s) {
             ASSERT_TRUE(p);
             // The packet is larger than the client's control decoder buffer, but this test client
             // still reads it whole.
             EXPECT_GT(s.bytesRead(), camsim::CLIENT_CONTROL_DECODER_BYTES);
         }},
        {"close-mid-packet",
         [](const auto& p, const PacketStream& s) {
             // With close-mid-packet some bytes arrive, then the peer closes before a packet is
             // complete.
             EXPECT_FALSE(p);
             EXPECT_TRUE(s.closedByPeer());
             EXPECT_GT(s.bytesRead(), 0u);
         }},
        {"silent",
         [](const auto& p, const PacketStream& s) {
             // With silent nothing arrives at all and the connection stays open.
             EXPECT_FALSE(p);
             EXPECT_FALSE(s.closedByPeer());
             EXPECT_EQ(s.bytesRead(), 0u);
         }},
    };
    CameraSim& sim = start();
    // Each fault gets a fresh connection and is switched off afterwards, so one case's fault never
    // affects the next. A failed ASSERT inside a check leaves only the lambda, so the reset still
    // runs.
    for (const ControlFaultCase& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(sim.setFault(c.fault, true));
        Socket s = connectTo(sim.controlPort());
        PacketStream stream;
        ASSERT_TRUE(sendJson(s, request("get_configure_upload")));
        const auto packet = stream.next(s, 2500);
        c.check(packet, stream);
        sim.setFault(c.fault, false);
    }
    // An unknown fault name is refused.
    EXPECT_FALSE(sim.setFault("no-such-fault", true));
}

// ---------------------------------------------------------------- video port

using VideoPort = SimFixture;

// A video packet split into its JSON and its binary payload. image.offset and image.bytes place
// the JPEG inside the payload.
struct Frame {
    Json::Value json;
    std::vector<uint8_t> payload;
    // jpeg() does no bounds check of its own, so inside() must be true before it is used.
    const uint8_t* jpeg() const { return payload.data() + json["image"]["offset"].asUInt(); }
    size_t jpegBytes() const { return json["image"]["bytes"].asUInt(); }
    bool inside() const
    {
        // The sum is taken in 64 bits so a huge offset cannot wrap a 32-bit total back into range.
        // For example, 0xFFFFFFFF + 2 stays above any payload size.
        return uint64_t{json["image"]["offset"].asUInt()} + json["image"]["bytes"].asUInt() <=
               payload.size();
    }
};

// The socket is returned even when the play request failed to send, so the caller's read is the
// one that fails.
Socket openVideo(CameraSim& sim)
{
    Socket s = connectTo(sim.videoPort());
    EXPECT_TRUE(sendJson(s, request("play_jpeg_video")));
    return s;
}

// Returns nothing when no packet arrives within the time-out, including when the peer closed.
// Otherwise the payload is moved into the frame.
std::optional<Frame> nextFrame(const Socket& s, PacketStream& stream, int timeoutMs = 8000)
{
    auto packet = stream.next(s, timeoutMs);
    if (!packet)
        return std::nullopt;
    return Frame{parse(packet->json), std::move(packet->payload)};
}

// For each resolution the factor divides both sides of the 640×480 image, so "1/16" gives 160×120.
// Each setting gets a new connection, and the quality is checked through JPEG size.
TEST_F(VideoPort, FramesFollowTheConfiguredResolutionAndQuality)
{
    CameraSim& sim = start();
    const std::pair<const char*, int> cases[] = {{"1/1", 1}, {"1/4", 2}, {"1/16", 4}};
    for (const auto& [resolution, factor] : cases) {
        SCOPED_TRACE(resolution);
        size_t bytesAt[2] = {0, 0};
        for (int q = 0; q < 2; ++q) {
            Json::Value video = sim.configObject("video_cfg");
            video["mjpeg_resolution"] = resolution;
            video["mjpeg_quality"] = q == 0 ? 30 : 95;
            ASSERT_TRUE(sim.setConfigObject("video_cfg", video));
            Socket s = openVideo(sim);
            PacketStream stream;
            for (int i = 0; i < 3; ++i) {
                const auto f = nextFrame(s, stream);
                ASSERT_TRUE(f);
                EXPECT_EQ(f->json["method"].asString(), "play_jpeg_video");
                EXPECT_EQ(f->json["code"], 0);
                EXPECT_TRUE(f->json["msg"].isString());
                EXPECT_TRUE(camsim::isClockText(f->json["time"].asString()));
                EXPECT_EQ(f->json["image"]["zoomout_rate"], factor);
                ASSERT_TRUE(f->inside());
                const JpegInfo info = probeJpeg(f->jpeg(), f->jpegBytes());
                EXPECT_TRUE(info.decoded);
                EXPECT_EQ(info.width, 640 / factor);
                EXPECT_EQ(info.height, 480 / factor);
                EXPECT_EQ(info.components, 3);
                // Only the last of the three frames at each quality is kept for the size
                // comparison.
                bytesAt[q] = f->jpegBytes();
            }
        }
        // Quality 95 must give a larger JPEG than quality 30 at the same resolution.
        EXPECT_LT(bytesAt[0], bytesAt[1]);
    }
    // Three resolutions × two qualities, one play request per connection, makes 6.
    EXPECT_EQ(sim.requestCount("play_jpeg_video"), 6);
}

// Milliseconds since midnight of a clock text.
long clockMs(const std::string& t)
{
    // Reads hours, minutes, seconds and the fraction from character 11 onward and folds them into
    // milliseconds. For example, 01:02:03.004 becomes ((1*60+2)*60+3)*1000+4 = 3723004.
    int h = 0, m = 0, s = 0, ms = 0;
    sscanf(t.c_str() + 11, "%d:%d:%d.%d", &h, &m, &s, &ms);
    return ((h * 60L + m) * 60L + s) * 1000L + ms;
}

// At 10 fps, 11 frames span ten 100 ms periods, 1000 ms in all. The lower bound of 850 ms allows
// one late frame.
TEST_F(VideoPort, FramesComeAtTheConfiguredRate)
{
    SimOptions o = baseOptions();
    o.fps = 10;
    CameraSim& sim = start(o);
    Socket s = openVideo(sim);
    PacketStream stream;
    std::vector<long> made;
    for (int i = 0; i < 11; ++i) {
        const auto f = nextFrame(s, stream);
        ASSERT_TRUE(f);
        made.push_back(clockMs(f->json["time"].asString()));
    }
    // Each frame is stamped when it is made: ten periods of 100 ms, with room for a late one.
    for (size_t i = 1; i < made.size(); ++i)
        EXPECT_GT(made[i], made[i - 1]);
    const long span = made.back() - made.front();
    // A negative span means the clock passed midnight, and then the span check is skipped.
    if (span >= 0) { // not across midnight
        EXPECT_GE(span, 850);
    }
}

// The full resolution makes frames large, so the unread socket's buffer fills quickly. The
// simulator must then drop that reader's frames while the other reader and the control port keep
// working.
TEST_F(VideoPort, AReaderThatStallsLosesFramesAndBlocksNobody)
{
    CameraSim& sim = start();
    Json::Value video = sim.configObject("video_cfg");
    video["mjpeg_resolution"] = "1/1";
    sim.setConfigObject("video_cfg", video);

    Socket stalled = connectTo(sim.videoPort(), "127.0.0.1", 4096); // never read from
    ASSERT_TRUE(sendJson(stalled, request("play_jpeg_video")));
    Socket reader = openVideo(sim);
    PacketStream stream;
    int frames = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Each pass reads at most one frame, waiting up to 1000 ms. The count builds up until
            // frames have been dropped and the live reader has received at least ten.
            frames += nextFrame(reader, stream, 1000) ? 1 : 0;
            return sim.stats().framesDropped > 0 && frames >= 10;
        },
        15000));

    Socket control = connectTo(sim.controlPort());
    PacketStream controlStream;
    EXPECT_EQ(transact(control, controlStream, request("get_configure_tpd"))["code"], 0);
}

// Any request other than play on the video port closes the connection without a single byte sent,
// and the refusal is logged once.
TEST_F(VideoPort, OnlyThePlayRequestStartsAStream)
{
    CameraSim& sim = start();
    Socket s = connectTo(sim.videoPort());
    ASSERT_TRUE(sendJson(s, request("get_configure_video")));
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(readUntilClosed(s, 8000, bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(logLines("not a play_jpeg_video request"), 1u);
}

struct VideoFaultCase {
    const char* fault;
    std::function<void(const std::optional<Frame>&, const PacketStream&)> check;
};

TEST_F(VideoPort, FaultSwitches)
{
    const VideoFaultCase cases[] = {
        {"video-truncated",
         [](const auto& f, const auto&) {
             ASSERT_TRUE(f && f->inside());
             EXPECT_FALSE(probeJpeg(f->jpeg(), f->jpegBytes()).decoded);
             // The header still names a 320-pixel width (640 halved by the default rate of 2), but
             // the image data does not decode.
             EXPECT_EQ(probeJpeg(f->jpeg(), f->jpegBytes()).width, 320);
         }},
        {"video-corrupt",
         [](const auto& f, const auto&) {
             ASSERT_TRUE(f && f->inside());
             EXPECT_FALSE(probeJpeg(f->jpeg(), f->jpegBytes()).decoded);
         }},
        {"video-grey",
         [](const auto& f, const auto&) {
             ASSERT_TRUE(f && f->inside());
             const JpegInfo info = probeJpeg(f->jpeg(), f->jpegBytes());
             EXPECT_TRUE(info.decoded);
             EXPECT_EQ(info.components, 1);
         }},
        {"video-huge",
         [](const auto& f, const auto&) {
             ASSERT_TRUE(f && f->inside());
             const JpegInfo info = probeJpeg(f->jpeg(), f->jpegBytes());
             EXPECT_TRUE(info.decoded);
             // The image dimensions exceed 4096×2160 while the whole packet stays below the
             // client's video decoder limit.
             EXPECT_GT(info.width, 4096);
             EXPECT_GT(info.height, 2160);
             EXPECT_LT(f->payload.size(), camsim::CLIENT_VIDEO_DECODER_BYTES);
         }},
        {"image-past-payload",
         [](const auto& f, const auto&) {
             ASSERT_TRUE(f);
             // Only inside() is checked here, because jpeg() would point past the payload.
             EXPECT_FALSE(f->inside());
         }},
        {"oversize-packet",
         [](const auto& f, const PacketStream& s) {
             ASSERT_TRUE(f);
             EXPECT_GT(s.bytesRead(), camsim::CLIENT_VIDEO_DECODER_BYTES);
         }},
        {"bad-json",
         [](const auto& f, const auto&) {
             ASSERT_TRUE(f);
             EXPECT_TRUE(f->json.isNull());
         }},
        {"ack-other-method",
         [](const auto& f, const auto&) {
             ASSERT_TRUE(f);
             EXPECT_NE(f->json["method"].asString(), "play_jpeg_video");
         }},
        {"nonzero-code",
         [](const auto& f, const auto&) {
             ASSERT_TRUE(f);
             EXPECT_NE(f->json["code"].asInt(), 0);
         }},
        {"garbage-between-packets",
         [](const auto& f, const PacketStream& s) {
             ASSERT_TRUE(f && f->inside());
             EXPECT_NE(std::string(s.firstBytes().begin(), s.firstBytes().begin() + 4), "ENV1");
         }},
        {"close-mid-packet",
         [](const auto& f, const PacketStream& s) {
             EXPECT_FALSE(f);
             EXPECT_TRUE(s.closedByPeer());
         }},
        {"silent",
         [](const auto& f, const PacketStream& s) {
             EXPECT_FALSE(f);
             EXPECT_EQ(s.bytesRead(), 0u);
         }},
    };
    CameraSim& sim = start();
    for (const VideoFaultCase& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(sim.setFault(c.fault, true));
        Socket s = openVideo(sim);
        PacketStream stream;
        // Two frames: "video-corrupt" damages them in two ways, both must fail.
        const bool none =
            std::string(c.fault) == "silent" || std::string(c.fault) == "close-mid-packet";
        // Each check runs twice on the same stream, so every fault must hold for two frames in a
        // row.
        for (int i = 0; i < 2; ++i)
            c.check(nextFrame(s, stream, none ? 800 : 8000), stream);
        sim.setFault(c.fault, false);
    }
}

// With a cut every 150 ms, each connection is closed by the server after a few frames. Two
// connections make two cuts and two log lines.
TEST_F(VideoPort, CutConnectionsEndPartWayAndTheNextOneStreams)
{
    SimOptions o = baseOptions();
    o.cutVideoEveryMs = 150;
    CameraSim& sim = start(o);
    for (int connection = 0; connection < 2; ++connection) {
        SCOPED_TRACE(connection);
        Socket s = openVideo(sim);
        PacketStream stream;
        int frames = 0;
        // The loop ends when nextFrame returns nothing: the server closed the connection or 3000
        // ms passed. The closedByPeer check tells these two apart.
        while (auto frame = nextFrame(s, stream, 3000)) {
            EXPECT_TRUE(frame->inside());
            ++frames;
        }
        EXPECT_TRUE(stream.closedByPeer());
        EXPECT_LT(frames, 25); // well before the end of the longest possible period
    }
    EXPECT_EQ(sim.stats().videoCuts, 2u);
    EXPECT_EQ(logLines("(cut-video-every), closing"), 2u);
}

// ---------------------------------------------------------------- record push

using RecordPush = SimFixture;

// The record server's side: a listener the simulator pushes to.
struct RecordServer {
    // listener is the port the simulator pushes to. connection is the socket accepted last, and
    // peer is its remote address.
    Listener listener;
    Socket connection;
    PacketStream stream;
    std::string peer;

    bool accept(int timeoutMs = 8000)
    {
        // The stream is reset so bytes left over from an earlier connection are never taken as
        // part of the new one.
        stream.reset();
        connection = listener.accept(timeoutMs, &peer);
        return connection.valid();
    }
    // The next packet of this method (others are answered as a client would, or skipped).
    Json::Value next(const char* method, std::vector<uint8_t>* payload = nullptr,
                     int timeoutMs = 8000, bool answer = true)
    {
        // Reads in 200 ms slices until the deadline. Packets of other methods are answered if
        // answer is set, then dropped. The result is null if none of this method came in time.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<uint8_t> body;
            const Json::Value json = stream.nextJson(connection, 200, &body);
            if (json.isNull())
                continue;
            // The reply is sent before the method check, so the wanted packet is answered as well
            // when answer is true.
            if (answer)
                reply(json);
            if (json["method"].asString() == method) {
                if (payload)
                    *payload = std::move(body);
                return json;
            }
        }
        return Json::Value();
    }
    // Answers a heartbeat with synctime 1 and the current clock text, and acks a record. Any other
    // method, and any record with trgsrc 14, gets no reply.
    void reply(const Json::Value& json)
    {
        const std::string method = json["method"].asString();
        Json::Value r;
        if (method == "heartbeat") {
            r["method"] = "heartbeat";
            r["code"] = 0;
            r["msg"] = "successed";
            r["synctime"] = 1;
            r["time"] = camsim::clockText(std::chrono::system_clock::now());
        } else if (method == "record" && json["trgsrc"].asInt() != 14) {
            r["method"] = "record";
            r["code"] = 0;
            r["msg"] = "successed";
        } else {
            return;
        }
        sendJson(connection, r);
    }
};

// Takes the options by value and points their record port at this server's listener.
SimOptions pushTo(SimOptions o, const RecordServer& server)
{
    o.recordPort = server.listener.port();
    return o;
}

// Host 0 is disabled by default, so no connection comes within 1500 ms. Enabling it with the
// listener's address makes the simulator connect to 127.0.0.1.
TEST_F(RecordPush, FollowsUploadHostZeroAndChecksEveryReply)
{
    RecordServer server;
    CameraSim& sim = start();
    EXPECT_FALSE(server.accept(1500)); // host 0 is disabled by default

    Json::Value upload = sim.configObject("upload_cfg");
    upload["hosts"][0]["enable"] = 1;
    upload["hosts"][0]["addr"] = "127.0.0.1";
    upload["hosts"][0]["port"] = server.listener.port();
    sim.setConfigObject("upload_cfg", upload);
    ASSERT_TRUE(server.accept());
    EXPECT_EQ(server.peer, "127.0.0.1");

    // The push opens with a sysevent "online", then a record with trgsrc 13 carrying every target
    // and one full 640×480 image.
    EXPECT_EQ(server.next("sysevent")["event"].asString(), "online");
    std::vector<uint8_t> payload;
    const Json::Value found = server.next("record", &payload);
    EXPECT_EQ(found["trgsrc"], 13);
    ASSERT_EQ(found["targets"].size(), 4u);
    ASSERT_EQ(found["full_images"].size(), 1u);
    const Json::Value& image = found["full_images"][0];
    ASSERT_LE(image["offset"].asUInt() + image["bytes"].asUInt(), payload.size());
    const JpegInfo info =
        probeJpeg(payload.data() + image["offset"].asUInt(), image["bytes"].asUInt());
    EXPECT_TRUE(info.decoded);
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 480);

    const Json::Value heartbeat = server.next("heartbeat");
    EXPECT_TRUE(camsim::isClockText(heartbeat["time"].asString()));
    ASSERT_TRUE(waitUntil(
        [&] {
            // Each pass answers heartbeats for up to 300 ms. The wait ends when at least two
            // heartbeat replies have been counted and exactly one ack, for the trgsrc 13 record.
            server.next("heartbeat", nullptr, 300);
            return sim.stats().heartbeatReplies >= 2 && sim.stats().acksReceived == 1;
        },
        8000));
    const SimStats stats = sim.stats();
    EXPECT_EQ(stats.acksMissing, 0u);
    EXPECT_EQ(stats.heartbeatRepliesMissing, 0u);
    EXPECT_EQ(stats.badReplies, 0u);
    EXPECT_TRUE(sim.recordConnected());

    // Host 0 switched off: the camera hangs up.
    upload["hosts"][0]["enable"] = 0;
    sim.setConfigObject("upload_cfg", upload);
    std::vector<uint8_t> rest;
    EXPECT_TRUE(readUntilClosed(server.connection, 8000, rest));
}

TEST_F(RecordPush, MeasurementsOnDemandByTimerAndByLiveDetection)
{
    RecordServer server;
    CameraSim& sim = start(pushTo(baseOptions(), server));
    ASSERT_TRUE(server.accept());
    server.next("record"); // the found targets

    std::set<std::string> times;
    // A trgsrc 14 record on demand carries per-target results: Retcode 0 and numeric offsets.
    // lastRecord returns that same record.
    ASSERT_TRUE(sim.triggerRecord(14));
    const Json::Value m = server.next("record");
    EXPECT_EQ(m["trgsrc"], 14);
    times.insert(m["time"].asString());
    for (const Json::Value& t : m["targets"]) {
        EXPECT_EQ(t["Retcode"], 0);
        EXPECT_TRUE(t["offset"]["x"].isNumeric());
        EXPECT_TRUE(t["offset_best"]["y"].isNumeric());
    }
    EXPECT_EQ(sim.lastRecord()["time"], m["time"]);

    // The "trigger" order over the control port.
    Socket control = connectTo(sim.controlPort());
    PacketStream controlStream;
    Json::Value trigger = request("trigger");
    trigger["trigger_info"]["lane"] = 1;
    EXPECT_EQ(transact(control, controlStream, trigger)["code"], 0);
    const Json::Value captured = server.next("record");
    // A trigger order over the control port produces a record whose trgsrc is neither 13 nor 14.
    EXPECT_NE(captured["trgsrc"].asInt(), 14);
    EXPECT_NE(captured["trgsrc"].asInt(), 13);
    times.insert(captured["time"].asString());

    // "auto_trigger" 1: one measurement a second.
    Json::Value trig = sim.configObject("trigger_cfg");
    trig["auto_trigger"] = 1;
    sim.setConfigObject("trigger_cfg", trig);
    for (int i = 0; i < 2; ++i) {
        // With auto_trigger 1 a record comes about once a second, so 2500 ms is enough for each.
        const Json::Value a = server.next("record", nullptr, 2500);
        EXPECT_EQ(a["trgsrc"], 14);
        times.insert(a["time"].asString());
    }
    trig["auto_trigger"] = 0;
    trig["video_trigger"]["enable"] = 1;
    Json::Value tpd = sim.configObject("tpd_cfg");
    // detect_interval 2 is taken as eight detections a second, so at least 6 measurements are
    // expected within 2000 ms.
    tpd["detect_interval"] = 2; // eight a second
    sim.setConfigObject("tpd_cfg", tpd);
    sim.setConfigObject("trigger_cfg", trig);
    const auto begin = std::chrono::steady_clock::now();
    int measurements = 0;
    while (std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(2000)) {
        const Json::Value r = server.next("record", nullptr, 500);
        if (r["trgsrc"] == 14) {
            ++measurements;
            times.insert(r["time"].asString());
        }
    }
    EXPECT_GE(measurements, 6);
    // The set holds one time from the demand record, one from the order and two from the timer,
    // plus one per live measurement. A smaller size would mean two records shared a time.
    EXPECT_EQ(times.size(), static_cast<size_t>(4 + measurements));
    for (const std::string& t : times)
        EXPECT_TRUE(camsim::isClockText(t)) << t;
}

TEST_F(RecordPush, ATargetOutsideItsRegionIsReportedLost)
{
    RecordServer server;
    CameraSim& sim = start(pushTo(baseOptions(), server));
    ASSERT_TRUE(server.accept());
    server.next("record");
    Json::Value tpd = sim.configObject("tpd_cfg");
    // Target 0's region is moved 200 pixels to the right. The simulator searches again and sends a
    // new trgsrc 13 record.
    tpd["targets"][0]["roi"]["left"] = tpd["targets"][0]["roi"]["left"].asInt() + 200;
    tpd["targets"][0]["roi"]["right"] = tpd["targets"][0]["roi"]["right"].asInt() + 200;
    sim.setConfigObject("tpd_cfg", tpd);
    EXPECT_EQ(server.next("record")["trgsrc"], 13); // the camera searched again
    sim.triggerRecord(14);
    const Json::Value m = server.next("record");
    ASSERT_EQ(m["targets"].size(), 4u);
    // Only the moved target fails in the next measurement. The other three still report Retcode 0.
    EXPECT_NE(m["targets"][0]["Retcode"].asInt(), 0);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(m["targets"][i]["Retcode"], 0);
}

TEST_F(RecordPush, MissingAndWrongRepliesAreCounted)
{
    RecordServer server;
    CameraSim& sim = start(pushTo(baseOptions(), server));
    ASSERT_TRUE(server.accept());
    // Read without answering: the record 13 ack and the heartbeat replies go missing.
    server.next("heartbeat", nullptr, 8000, false);
    ASSERT_TRUE(waitUntil(
        [&] {
            const SimStats s = sim.stats();
            return s.acksMissing >= 1 && s.heartbeatRepliesMissing >= 1;
        },
        8000));
    EXPECT_EQ(sim.stats().acksReceived, 0u);
    EXPECT_GE(logLines("missing reply to record trgsrc 13 time "), 1u);
    EXPECT_GE(logLines("missing reply to heartbeat: none came in time"), 1u);

    // A reply that was not owed, and an ack with an error code for a record that was.
    Json::Value ack;
    ack["method"] = "record";
    ack["code"] = 0;
    ack["msg"] = "successed";
    // An ack sent when no record is waiting counts as a bad reply, not as a received ack.
    sendJson(server.connection, ack);
    ASSERT_TRUE(waitUntil([&] { return sim.stats().badReplies == 1; }, 8000));
    sim.triggerRecord(1);
    server.next("record", nullptr, 8000, false);
    // An ack with code 5 for a record that is owed also counts as bad, and acksReceived stays at
    // 0.
    ack["code"] = 5;
    sendJson(server.connection, ack);
    ASSERT_TRUE(waitUntil([&] { return sim.stats().badReplies == 2; }, 8000));
    EXPECT_EQ(sim.stats().acksReceived, 0u);
}

TEST_F(RecordPush, ReconnectsWhenTheClientHangsUp)
{
    RecordServer server;
    CameraSim& sim = start(pushTo(baseOptions(), server));
    ASSERT_TRUE(server.accept());
    server.connection.close();
    const auto closed = std::chrono::steady_clock::now();
    ASSERT_TRUE(server.accept(8000));
    // After the client hangs up, the simulator waits at least 700 ms before connecting again, then
    // opens with a sysevent.
    EXPECT_GE(std::chrono::steady_clock::now() - closed, std::chrono::milliseconds(700));
    EXPECT_EQ(server.next("sysevent")["method"].asString(), "sysevent");
    EXPECT_EQ(sim.stats().recordConnections, 2u);
}

TEST_F(RecordPush, IntervalRecordsCarryPaddedImagesAndTheLogNamesTheirFiles)
{
    RecordServer server;
    SimOptions o = pushTo(baseOptions(), server);
    // Records every 100 ms with images padded to at least 300000 bytes. The padded JPEG must still
    // decode at 640 pixels wide.
    o.recordIntervalMs = 100;
    o.recordImageBytes = 300000;
    CameraSim& sim = start(o);
    ASSERT_TRUE(server.accept());
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> payload;
        const Json::Value r = server.next("record", &payload);
        ASSERT_FALSE(r.isNull());
        EXPECT_EQ(r["trgsrc"], i == 0 ? 13 : 14); // no trigger is configured
        const uint32_t bytes = r["full_images"][0]["bytes"].asUInt();
        // The payload holds exactly one image, so its size equals the image's byte count.
        ASSERT_EQ(bytes, payload.size());
        EXPECT_GE(bytes, 300000u);
        const JpegInfo info = probeJpeg(payload.data(), payload.size());
        EXPECT_TRUE(info.decoded);
        EXPECT_EQ(info.width, 640);
        const std::string time = r["time"].asString();
        const std::string line = "send record trgsrc " + r["trgsrc"].asString() + " time " + time +
                                 " image " + camsim::recordImageFileName(time, 0) + " " +
                                 std::to_string(bytes) + " bytes (packet of";
        // The line follows the last byte, which may already have been read here.
        EXPECT_TRUE(waitUntil([&] { return logLines(line) == 1; }, 2000)) << line;
    }
    // No trgsrc 14 record is resent, although the server never acknowledges one.
    EXPECT_EQ(sim.stats().recordsResent, 0u);
}

// A record server that goes on accepting: what arrived whole, connection after connection.
TEST_F(RecordPush, CutConnectionsLoseNoRecordAndDeliverNoneTwice)
{
    RecordServer server;
    SimOptions o = pushTo(baseOptions(), server);
    // Records go out every 40 ms and the connection is cut every 150 ms, so some records are cut
    // mid-send and must be sent again.
    o.heartbeatMs = 5000;
    o.recordIntervalMs = 40;
    o.recordImageBytes = 100000;
    o.cutRecordEveryMs = 150;
    CameraSim& sim = start(o);
    std::map<std::string, int> received; // "time" -> copies received whole
    // Reads one connection until the peer closes it, answering every packet and counting each
    // whole record by its time.
    auto serveOne = [&] {
        while (!server.stream.closedByPeer()) {
            std::vector<uint8_t> payload;
            const Json::Value json = server.stream.nextJson(server.connection, 3000, &payload);
            if (json.isNull())
                continue;
            server.reply(json);
            if (json["method"] == "record") {
                ++received[json["time"].asString()];
                EXPECT_EQ(json["full_images"][0]["bytes"].asUInt(), payload.size());
            }
        }
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Connections are served until at least three cuts and one resend have happened, with a 20 s
    // cap.
    while (sim.stats().recordCuts < 3 || sim.stats().recordsResent < 1) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        ASSERT_TRUE(server.accept());
        serveOne();
    }
    // Whatever went out whole before the stop still arrives, on a connection made just before.
    std::atomic<bool> stopped{false};
    // stop() runs on another thread so this thread can keep accepting the connections the
    // simulator opens while it stops.
    std::thread stopper([&] {
        sim.stop();
        stopped = true;
    });
    for (bool last = false; !last;) {
        // stopped is read before the accept, so one more accept runs after stop() has returned.
        last = stopped;
        if (server.accept(100))
            serveOne();
    }
    stopper.join();

    std::map<std::string, int> sent;
    for (const std::string& line : linesWith(": send record trgsrc ")) {
        // The time starts 6 characters after " time " and ends at " image ".
        const size_t from = line.find(" time ") + 6;
        ++sent[line.substr(from, line.find(" image ") - from)];
    }
    // Each time must arrive whole exactly as often as the log says it was sent, so no record is
    // lost or delivered twice.
    EXPECT_EQ(received, sent);
    // A record sent again is counted as it goes out; the sending itself may be cut like any other.
    EXPECT_EQ(logLines(" again (packet of") + logLines(" again after ") +
                  logLines(" again failed (") + logLines(" again, closing"),
              sim.stats().recordsResent);
    EXPECT_EQ(logLines("(cut-record-every), closing"), sim.stats().recordCuts);
}

// The camera keeps a record until it is acknowledged: one left without an acknowledgement is
// sent again on the same connection after resendAfterMs, and on the next one when the
// connection ends first; an acknowledged one never comes again.
TEST_F(RecordPush, RecordWithoutAcknowledgementIsSentAgain)
{
    RecordServer server;
    SimOptions o = pushTo(baseOptions(), server);
    // No ack within 200 ms, and the record is sent again after 300 ms on the same connection.
    o.resendAfterMs = 300;
    o.ackTimeoutMs = 200;
    CameraSim& sim = start(o);
    ASSERT_TRUE(server.accept());
    ASSERT_EQ(server.next("record")["trgsrc"], 13);

    ASSERT_TRUE(sim.triggerRecord(1));
    const Json::Value first = server.next("record", nullptr, 8000, false);
    ASSERT_EQ(first["trgsrc"], 1);
    // This read answers, so the resent copy with the same time is acknowledged, and nothing more
    // may come within 1000 ms.
    const Json::Value again = server.next("record", nullptr, 3000);
    EXPECT_EQ(again["time"], first["time"]);
    // Acknowledged now: nothing more comes.
    EXPECT_TRUE(server.next("record", nullptr, 1000).isNull());

    // Left unacknowledged when the connection ends: first on the next connection.
    ASSERT_TRUE(sim.triggerRecord(1));
    const Json::Value cut = server.next("record", nullptr, 8000, false);
    ASSERT_EQ(cut["trgsrc"], 1);
    // The second record is left unanswered and the connection is closed. On the new connection the
    // resent record must come before the opening trgsrc 13 record.
    server.connection.close();
    ASSERT_TRUE(server.accept());
    EXPECT_EQ(server.next("record")["time"], cut["time"]);
    EXPECT_EQ(server.next("record")["trgsrc"], 13);
    // One resend per unacknowledged record, each logged as "no ack".
    EXPECT_EQ(sim.stats().recordsResent, 2u);
    EXPECT_EQ(logLines("no ack of record trgsrc 1"), 2u);
}

struct RecordFaultCase {
    const char* fault;
    std::function<void(RecordServer&, CameraSim&)> check;
};

TEST_F(RecordPush, FaultSwitches)
{
    auto firstRecord = [](RecordServer& server, std::vector<uint8_t>* payload = nullptr) {
        return server.next("record", payload);
    };
    const RecordFaultCase cases[] = {
        {"time-path",
         [&](RecordServer& server, CameraSim&) {
             // With time-path the record's time is the text "../x" instead of a clock text.
             EXPECT_EQ(firstRecord(server)["time"].asString(), "../x");
         }},
        {"image-past-payload",
         [&](RecordServer& server, CameraSim&) {
             std::vector<uint8_t> payload;
             const Json::Value r = firstRecord(server, &payload);
             const Json::Value& image = r["full_images"][0];
             // The image's offset plus byte count runs past the payload. The 64-bit sum keeps it
             // from wrapping.
             EXPECT_GT(uint64_t{image["offset"].asUInt()} + image["bytes"].asUInt(),
                       payload.size());
         }},
        {"oversize-packet",
         [&](RecordServer& server, CameraSim&) {
             EXPECT_EQ(firstRecord(server)["method"].asString(), "record");
             EXPECT_GT(server.stream.bytesRead(), camsim::CLIENT_RECORD_DECODER_BYTES);
         }},
        {"bad-json",
         [&](RecordServer& server, CameraSim& sim) {
             // The packet is framed but its JSON is unreadable. After 700 ms no ack or heartbeat
             // reply is counted as missing.
             const auto packet = server.stream.next(server.connection, 8000);
             ASSERT_TRUE(packet);
             EXPECT_TRUE(parse(packet->json).isNull());
             // Nothing readable was sent, so nothing is owed.
             std::this_thread::sleep_for(std::chrono::milliseconds(700));
             EXPECT_EQ(sim.stats().acksMissing, 0u);
             EXPECT_EQ(sim.stats().heartbeatRepliesMissing, 0u);
         }},
        {"garbage-between-packets",
         [&](RecordServer& server, CameraSim&) {
             EXPECT_EQ(firstRecord(server)["trgsrc"], 13);
             const auto& first = server.stream.firstBytes();
             EXPECT_NE(std::string(first.begin(), first.begin() + 4), "ENV1");
         }},
        {"close-mid-packet",
         [&](RecordServer& server, CameraSim&) {
             std::vector<uint8_t> bytes;
             // Some bytes arrive before the close, and the simulator then connects again.
             EXPECT_TRUE(readUntilClosed(server.connection, 8000, bytes));
             EXPECT_FALSE(bytes.empty());
             EXPECT_TRUE(server.accept()); // and the camera comes back
         }},
        {"wrong-source",
         [&](RecordServer& server, CameraSim&) {
             EXPECT_EQ(server.peer, "127.0.0.2");
             server.connection.close(); // refused, as the client does
             ASSERT_TRUE(server.accept());
             EXPECT_EQ(server.peer, "127.0.0.1");
             EXPECT_EQ(firstRecord(server)["trgsrc"], 13);
         }},
        {"silent",
         [&](RecordServer& server, CameraSim& sim) {
             // With silent nothing is sent within 700 ms, not even a heartbeat.
             EXPECT_FALSE(server.stream.next(server.connection, 700));
             EXPECT_EQ(server.stream.bytesRead(), 0u);
             EXPECT_EQ(sim.stats().heartbeatsSent, 0u);
         }},
    };
    for (const RecordFaultCase& c : cases) {
        SCOPED_TRACE(c.fault);
        // Each fault gets its own server and simulator, with the fault set from the start, so the
        // first connection already shows it.
        RecordServer server;
        SimOptions o = pushTo(baseOptions(), server);
        o.faults = {c.fault};
        CameraSim sim(o);
        ASSERT_TRUE(sim.start());
        ASSERT_TRUE(server.accept());
        c.check(server, sim);
        sim.stop();
    }
}

// ---------------------------------------------------------------- life cycle

using Lifecycle = SimFixture;

TEST_F(Lifecycle, StateFileKeepsSettingsAcrossRestarts)
{
    const testsupport::ScratchDir dir("camsim-life");
    SimOptions o = baseOptions();
    o.stateFile = dir.file("camera.json");
    {
        CameraSim& sim = start(o);
        Socket s = connectTo(sim.controlPort());
        PacketStream stream;
        Json::Value site = transact(s, stream, request("get_configure_siteinfo"))["siteinfo"];
        site["name"] = "north pier";
        Json::Value set = request("set_configure_siteinfo");
        set["siteinfo"] = site;
        ASSERT_EQ(transact(s, stream, set)["code"], 0);
        // The fixture's simulator is stopped first, so the second instance starts with the same
        // options and state file after the first has finished.
        m_sim->stop();
    }
    CameraSim again(o);
    ASSERT_TRUE(again.start());
    EXPECT_EQ(again.configObject("siteinfo")["name"].asString(), "north pier");
    again.stop();
}

TEST_F(Lifecycle, StartRefusesBadOptionsAndBusyPortsAndCanRestart)
{
    SimOptions bad = baseOptions();
    // A list with an unknown fault name is refused as a whole.
    bad.faults = {"late-ack", "sometimes"};
    EXPECT_FALSE(CameraSim(bad).start());
    bad = baseOptions();
    bad.bindAddress = "localhost";
    EXPECT_FALSE(CameraSim(bad).start());
    // Each option out of range is tried alone on clean options: an 8 MiB image, a 5 ms interval, a
    // negative record cut and a 9 ms video cut.
    for (auto spoil : std::initializer_list<std::function<void(SimOptions&)>>{
             [](SimOptions& b) { b.recordImageBytes = 8 * 1024 * 1024; },
             [](SimOptions& b) { b.recordIntervalMs = 5; },
             [](SimOptions& b) { b.cutRecordEveryMs = -1; },
             [](SimOptions& b) { b.cutVideoEveryMs = 9; }}) {
        bad = baseOptions();
        spoil(bad);
        EXPECT_FALSE(CameraSim(bad).start());
    }

    CameraSim& sim = start();
    SimOptions clash = baseOptions();
    clash.controlPort = sim.controlPort();
    // A second simulator asking for a port that is already bound fails to start.
    EXPECT_FALSE(CameraSim(clash).start());
    EXPECT_FALSE(sim.start()); // already running

    sim.stop();
    EXPECT_FALSE(sim.running());
    // A stopped simulator can start again and answer on its control port.
    ASSERT_TRUE(sim.start());
    Socket s = connectTo(sim.controlPort());
    PacketStream stream;
    EXPECT_EQ(transact(s, stream, request("get_configure_video"))["code"], 0);
}

} // namespace
