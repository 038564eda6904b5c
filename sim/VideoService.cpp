/*
 * Serves the MJPEG stream. Each video connection first waits for a single "play_jpeg_video"
 * request, then sends one frame packet per period at options.fps until the client leaves, the
 * simulator stops or a reboot changes the generation. Frames come from a FrameSource shared by all
 * connections. It renders the scene, encodes it at the configured reduction and quality, applies
 * the faults that alter a frame and wraps the JPEG in a packet, caching the result so that
 * connections asking within half a period reuse one encoding. Each connection holds at most one
 * unsent frame; frames that fall due meanwhile are dropped and counted.
 */
#include "sim/VideoService.h"

#include <algorithm>
#include <chrono>
#include <random>

#include <poll.h>
#include <sys/socket.h>

#include "sim/JpegEncoder.h"
#include "sim/JsonRead.h"
#include "sim/PacketReader.h"
#include "sim/Packets.h"

namespace camsim {

namespace {

using Clock = std::chrono::steady_clock;

// The time allowed for the opening request is counted from the first wait; bytes that arrive do
// not extend it.
constexpr int REQUEST_WAIT_MS = 10000;
// This is how long a pending frame may go without any byte being accepted before the connection is
// ended.
constexpr int STALLED_READER_MS = 10000;
constexpr int SUMMARY_EVERY_MS = 5000;
constexpr int HUGE_WIDTH = 4200; // past the 4096 x 2160 a client must accept at most
constexpr int HUGE_HEIGHT = 2200;

bool has(uint32_t bits, Fault fault)
{
    // Fault values index bits, so each must be below 32 for the shift to be defined.
    return (bits & (1u << static_cast<uint32_t>(fault))) != 0;
}

// Only the faults that change a frame take part in its key.
uint32_t frameFaultBits(const FaultSet& faults)
{
    uint32_t bits = 0;
    // Silent and CloseMidPacket are read per connection in serveVideo and are not part of the key,
    // so switching them does not force a new frame to be built.
    for (Fault f :
         {Fault::AckOtherMethod, Fault::NonzeroCode, Fault::GarbageBetweenPackets, Fault::BadJson,
          Fault::ImagePastPayload, Fault::OversizePacket, Fault::VideoTruncated,
          Fault::VideoCorrupt, Fault::VideoGrey, Fault::VideoHuge}) {
        if (faults.has(f))
            bits |= 1u << static_cast<uint32_t>(f);
    }
    return bits;
}

} // namespace

FrameSource::FrameSource(SimContext& context) : m_context(context) {}

FrameKey FrameSource::currentKey() const
{
    const Json::Value video = m_context.store.object("video_cfg");
    FrameKey key;
    // Unknown resolution texts give factor 1; quality is clamped, so 0 becomes 1 and 150 becomes
    // 100.
    key.factor = zoomFactorFor(stringMember(video, "mjpeg_resolution", "1/1"));
    key.quality = std::clamp(intMember(video, "mjpeg_quality", 80), 1, 100);
    key.faultBits = frameFaultBits(m_context.faults);
    return key;
}

std::shared_ptr<const std::vector<uint8_t>> FrameSource::frame(const FrameKey& key)
{
    // Held while a frame is made, so connections asking for the same tick wait for it rather
    // than encode it again.
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto now = Clock::now();
    // Example: at 25 fps halfPeriod is 20 ms, so a connection asking for the same key within 20 ms
    // of the last build gets the same packet.
    const auto halfPeriod = std::chrono::nanoseconds(500000000LL / m_context.options.fps);
    // A changed key (resolution, quality or a frame fault) always rebuilds, even within the half
    // period.
    if (m_last && key == m_lastKey && now - m_lastMade < halfPeriod)
        return m_last;
    auto packet = std::make_shared<std::vector<uint8_t>>(build(key));
    // A failed build is not cached, so the next call tries again; meanwhile the caller gets null.
    if (packet->empty())
        return nullptr;
    m_lastKey = key;
    m_lastMade = now;
    m_last = packet;
    return m_last;
}

std::vector<uint8_t> FrameSource::build(const FrameKey& key)
{
    const uint32_t bits = key.faultBits;
    std::vector<uint8_t> jpeg;
    int factor = key.factor;
    int width = 0;
    int height = 0;
    if (has(bits, Fault::VideoHuge)) {
        // The flat grey huge picture depends neither on time nor on the scene, so it is encoded
        // once at quality 50 and reused for every later huge frame, always reported at reduction
        // 1.
        if (m_hugeJpeg.empty()) {
            Image flat;
            flat.width = HUGE_WIDTH;
            flat.height = HUGE_HEIGHT;
            flat.pixels.assign(static_cast<size_t>(HUGE_WIDTH) * HUGE_HEIGHT * 3, 128);
            encodeJpeg(flat, 50, m_hugeJpeg);
        }
        jpeg = m_hugeJpeg;
        factor = 1;
        width = HUGE_WIDTH;
        height = HUGE_HEIGHT;
    } else {
        Image image;
        // The scene is rendered at the simulator's clock, so targets drift between frames.
        m_context.scene.render(m_context.sceneTime(), factor, image);
        if (has(bits, Fault::VideoGrey))
            image = toGrey(image);
        if (!encodeJpeg(image, key.quality, jpeg))
            return {};
        width = image.width;
        height = image.height;
    }
    if (jpeg.empty())
        return {};

    if (has(bits, Fault::VideoTruncated))
        jpeg.resize(jpeg.size() / 2);
    if (has(bits, Fault::VideoCorrupt)) {
        // Every other frame loses its header (libjpeg must give up at once); the others end
        // their entropy data half-way with a stray end marker and zeros (libjpeg warns and
        // decodes a damaged picture).
        if (m_made++ % 2 == 0) {
            // The first 64 bytes, or all of them if the JPEG is shorter, are overwritten, which
            // removes the start-of-image marker.
            std::fill(jpeg.begin(), jpeg.begin() + std::min<size_t>(64, jpeg.size()), 0x5a);
        } else if (jpeg.size() > 8) {
            const size_t from = jpeg.size() / 2;
            // Example: a 10000-byte JPEG gets zeros from byte 5000 to 5511, then 0xff 0xd9 at 5000
            // and 5001; min spares the last two bytes.
            std::fill(jpeg.begin() + from, jpeg.begin() + std::min(from + 512, jpeg.size() - 2), 0);
            jpeg[from] = 0xff;
            jpeg[from + 1] = 0xd9;
        }
    }

    ImageRef ref;
    // bytes is the length after any truncation, so the reference matches the bytes actually
    // appended.
    ref.bytes = static_cast<uint32_t>(jpeg.size());
    ref.width = width;
    ref.height = height;
    if (has(bits, Fault::ImagePastPayload))
        ref.offset = 16;
    Json::Value json = frameJson(clockText(std::chrono::system_clock::now()), factor, ref);
    if (has(bits, Fault::AckOtherMethod))
        json["method"] = "get_configure_video";
    if (has(bits, Fault::NonzeroCode)) {
        json["code"] = 1;
        json["msg"] = "sensor not ready";
    }
    WireFaults wire;
    wire.badJson = has(bits, Fault::BadJson);
    wire.garbage = has(bits, Fault::GarbageBetweenPackets);
    if (has(bits, Fault::OversizePacket))
        wire.minimumBytes = CLIENT_VIDEO_DECODER_BYTES + 65536;
    return buildPacket(json, jpeg.data(), jpeg.size(), wire);
}

namespace {

// Waits for the one request that opens the stream. Its method, or "" when the connection
// should be closed (already logged).
std::string readRequest(SimContext& context, int fd, const char* peer)
{
    // Once more than the 64 KiB capacity has arrived without a complete packet, the input is
    // treated as garbage below.
    PacketReader reader(64 * 1024);
    std::vector<uint8_t> buffer(10240);
    std::vector<ReceivedPacket> packets;
    const auto deadline = Clock::now() + std::chrono::milliseconds(REQUEST_WAIT_MS);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const IoResult waited =
            waitReadable(fd, context.stop, static_cast<int>(std::max<int64_t>(left, 0)));
        if (waited == IoResult::Stopped)
            return "";
        if (waited == IoResult::Timeout) {
            context.log.write("video %s: no request within %d s, closing", peer,
                              REQUEST_WAIT_MS / 1000);
            return "";
        }
        const long n = receiveSome(fd, buffer.data(), buffer.size());
        // Readiness turned out to have nothing to read; the loop waits again.
        if (n == -1)
            continue;
        if (n <= 0) {
            context.log.write("video %s: %s", peer,
                              n == 0 ? "closed by the client" : "receive failed, closing");
            return "";
        }
        packets.clear();
        // packets is cleared each round, and only the first complete packet is looked at; anything
        // after it is ignored.
        reader.feed(buffer.data(), static_cast<size_t>(n), packets);
        if (!packets.empty()) {
            Json::Value request;
            const bool parsed =
                parseJson(packets.front().json.data(), packets.front().json.size(), request);
            const std::string method = stringMember(request, "method", "");
            // Requests are counted even when unparsable or of another method; when parsing failed,
            // the raw JSON text is stored as a string value.
            context.countRequest(method, parsed ? request : Json::Value(packets.front().json));
            context.log.write("video %s: recv %s", peer,
                              parsed ? (method.empty() ? "(no method)" : method.c_str())
                                     : "(unparsable json)");
            if (method != "play_jpeg_video") {
                context.log.write("video %s: not a play_jpeg_video request, closing", peer);
                return "";
            }
            return method;
        }
        if (reader.bytesSincePacket() > reader.capacity()) {
            context.log.write("video %s: garbage instead of a request, closing", peer);
            return "";
        }
    }
}

} // namespace

void serveVideo(SimContext& context, FrameSource& frames, Fd connection, const std::string& peer)
{
    ++context.counters.videoConnections;
    const char* who = peer.c_str();
    const int fd = connection.get();
    context.log.write("video %s: connected", who);
    // Returning destroys connection, which shuts the socket down and closes it.
    if (readRequest(context, fd, who).empty())
        return;

    // A fixed send buffer (no autotuning up to megabytes) bounds what a reader that stopped
    // reading costs the kernel; frames beyond it are dropped here instead.
    const int sendBuffer = 512 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    const auto period = std::chrono::nanoseconds(1000000000LL / context.options.fps);
    // The generation is taken after the request; reboot() bumps it, and the loop notices at its
    // next pass, within a second because poll waits at most 1000 ms.
    const uint64_t generation = context.rebootGeneration.load();
    std::shared_ptr<const std::vector<uint8_t>> pending;
    size_t sentBytes = 0;
    size_t limit = 0;
    bool cutAfterLimit = false;
    bool cutOnPurpose = false;
    std::mt19937_64 random{std::random_device{}()};
    const int cutEveryMs = context.options.cutVideoEveryMs;
    // The cut moment is drawn once per connection, uniformly from 0 to 2 * cutEveryMs ms after the
    // request, so it comes on average cutEveryMs after the stream starts; with 0 it never comes.
    const auto cutAt =
        cutEveryMs > 0
            ? Clock::now() + std::chrono::milliseconds(
                                 std::uniform_int_distribution<int>(0, 2 * cutEveryMs)(random))
            : Clock::time_point::max();
    uint64_t sent = 0;
    uint64_t dropped = 0;
    auto nextFrame = Clock::now();
    auto lastProgress = Clock::now();
    auto nextSummary = Clock::now() + std::chrono::milliseconds(SUMMARY_EVERY_MS);
    std::vector<uint8_t> sink(4096);

    for (;;) {
        if (context.rebootGeneration.load() != generation) {
            context.log.write("video %s: closed by the reboot", who);
            return;
        }
        auto now = Clock::now();
        if (now >= nextFrame) {
            // Nothing is made and nothing is counted as dropped; the connection stays open and
            // still reads what the client sends.
            if (context.faults.has(Fault::Silent)) {
                // accepted, asked, and never answered
            } else if (pending) {
                // The previous frame is still going out, so the due frame is skipped instead of
                // queued, and a slow reader never builds up a backlog.
                ++dropped;
                ++context.counters.framesDropped;
            } else {
                pending = frames.frame(frames.currentKey());
                sentBytes = 0;
                cutAfterLimit = context.faults.has(Fault::CloseMidPacket);
                // Example: with CloseMidPacket a 30000-byte packet sends 15000 bytes and then
                // closes.
                if (pending)
                    limit = cutAfterLimit ? pending->size() / 2 : pending->size();
                // The first frame due after the moment of the cut ends the connection part-way.
                if (pending && !cutAfterLimit && now >= cutAt) {
                    // limit falls in 0..size-1, so at least one byte is held back; a limit of 0
                    // closes before anything is sent.
                    limit = std::uniform_int_distribution<size_t>(0, pending->size() - 1)(random);
                    cutAfterLimit = cutOnPurpose = true;
                }
            }
            // A frame that took longer than a period to make moves the schedule instead of
            // being followed by a burst of frames to catch up.
            nextFrame += period;
            // Example: at 25 fps the period is 40 ms; if the schedule has already fallen behind,
            // the next frame is due 40 ms from now.
            if (nextFrame <= Clock::now())
                nextFrame = Clock::now() + period;
        }
        if (now >= nextSummary) {
            context.log.write("video %s: send %llu frames, %llu dropped in total", who,
                              static_cast<unsigned long long>(sent),
                              static_cast<unsigned long long>(dropped));
            nextSummary = now + std::chrono::milliseconds(SUMMARY_EVERY_MS);
        }

        // POLLOUT is asked for only when a frame is pending; otherwise a writable socket would
        // wake poll at once and the loop would spin.
        pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (pending ? POLLOUT : 0)), 0},
                         {context.stop.fd(), POLLIN, 0}};
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::min(nextFrame, nextSummary) - now)
                                .count();
        // The wait lasts until the next frame or summary, and at most 1 s so that a reboot is
        // noticed; it is 0 when one is already due.
        if (poll(fds, 2, static_cast<int>(std::clamp<int64_t>(waitMs, 0, 1000))) < 0 &&
            errno != EINTR) {
            context.log.write("video %s: poll failed, closing", who);
            return;
        }
        if (fds[1].revents || context.stop.raised()) {
            context.log.write("video %s: closed, simulator stopping", who);
            return;
        }
        // Whatever the client sends after the request is read and dropped; only end of stream or
        // an error ends the connection, and POLLHUP or POLLERR are settled by what recv returns.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const long n = receiveSome(fd, sink.data(), sink.size());
            if (n == 0 || n == -2) {
                context.log.write("video %s: %s after %llu frames", who,
                                  n == 0 ? "closed by the client" : "connection failed",
                                  static_cast<unsigned long long>(sent));
                return;
            }
        }
        now = Clock::now();
        if (pending && (fds[0].revents & POLLOUT)) {
            // Only what is left up to limit is offered; a partial send leaves the rest for the
            // next writable poll.
            const ssize_t n = send(fd, pending->data() + sentBytes, limit - sentBytes,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                context.log.write("video %s: send failed after %llu frames, closing", who,
                                  static_cast<unsigned long long>(sent));
                return;
            }
            if (n > 0) {
                sentBytes += static_cast<size_t>(n);
                lastProgress = now;
            }
            if (sentBytes == limit) {
                if (cutAfterLimit) {
                    if (cutOnPurpose) {
                        ++context.counters.videoCuts;
                        context.log.write("video %s: cut a frame after %zu of %zu bytes "
                                          "(cut-video-every), closing",
                                          who, limit, pending->size());
                        return;
                    }
                    context.log.write("video %s: send half a frame, closing", who);
                    return;
                }
                if (sent == 0)
                    context.log.write("video %s: send first frame (%zu bytes)", who, limit);
                ++sent;
                ++context.counters.framesSent;
                // Freeing pending lets the next due frame be made instead of dropped.
                pending.reset();
            }
        }
        // lastProgress moves only when bytes are accepted, so a reader whose window stays closed
        // for 10 s is dropped.
        if (pending && now - lastProgress > std::chrono::milliseconds(STALLED_READER_MS)) {
            context.log.write("video %s: the client has not read for %d s, closing", who,
                              STALLED_READER_MS / 1000);
            return;
        }
        // With no frame pending the stall clock follows the current time, so the idle time between
        // frames never counts as stalling.
        if (!pending)
            lastProgress = now;
    }
}

} // namespace camsim
