#include "liveview/VideoClient.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <json/json.h>

#include "config/CameraCommands.h"
#include "envcodec/envcodec.h"
#include "link/HTcpCtrlSocket.h"
#include "link/Ports.h"
#include "liveview/CameraView.h"
#include "liveview/VideoStream.h"
#include "liveview/core/FrameDecoder.h"
#include "liveview/core/Targets.h"
#include "overview/TileFrame.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "runtime/CameraContext.h"
#include "runtime/HLog.h"
#include "runtime/JsonAccess.h"
#include "runtime/RunState.h"
#include "runtime/StationState.h"

HClientSocket& g_videoSocket = processVideoStream().socket;

namespace {

constexpr const char* VIDEO_METHOD = "play_jpeg_video";
constexpr uint32_t RETRY_PAUSE_MS = 1000;
constexpr const char* UNPARSABLE_VIDEO_JSON = "video.json";
// Longest a complete frame waits for newer ones while bytes keep coming.
constexpr uint64_t HOLD_MS = 100;

bool checkFramePacket(const Json::Value& packet)
{
    return currentVideoStream().checker.CheckAck(packet, VIDEO_METHOD);
}

// Kept in the working directory for a look afterwards; a link or anything but a regular file
// planted under the name is refused rather than followed.
void keepUnparsableJson(const char* json, uint32_t jsonLen)
{
    const int fd = platform::openRegularFile(UNPARSABLE_VIDEO_JSON, true);
    if (fd < 0) {
        LOGF(LOG_ERR, "open %s failed, %s\n", UNPARSABLE_VIDEO_JSON, std::strerror(errno));
        return;
    }
    size_t written = 0;
    while (json && written < jsonLen) {
        const ssize_t n = ::write(fd, json + written, jsonLen - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            LOGF(LOG_ERR, "write %s failed, %s\n", UNPARSABLE_VIDEO_JSON, std::strerror(errno));
            break;
        }
        written += static_cast<size_t>(n);
    }
    ::close(fd);
}

// The stream's packet callback: keeps the newest frame to show (below).
void holdNewest(const char* json, uint32_t jsonLen, const uint8_t* payload, uint32_t payloadLen,
                void* user);

bool openStream()
{
    VideoStream& stream = currentVideoStream();
    HClientSocket& socket = stream.socket;
    uint8_t* const codecBlock = stream.codecBlock.get();
    const std::string host = cameraIp();
    if (!socket.Connect(host.c_str(), VIDEO_PORT)) {
        platform::sleepMs(RETRY_PAUSE_MS);
        return false;
    }
    Json::Value request;
    request["method"] = VIDEO_METHOD;
    const std::string text = request.toStyledString();
    const uint32_t length =
        envcodec_pack(codecBlock, VIDEO_CODEC_CAPACITY, text.c_str(), nullptr, 0);
    if (socket.Send(codecBlock, static_cast<int>(length)) <= 0) {
        socket.Close();
        return false;
    }
    // Every connection starts with a fresh decoder.
    envcodec_reset(codecBlock, VIDEO_CODEC_CAPACITY);
    envcodec_set_callback(codecBlock, holdNewest, nullptr);
    stationState().videoConnected(true);
    return true;
}

struct FrameRef {
    const uint8_t* jpeg = nullptr;
    uint32_t bytes = 0;
    uint32_t zoomOut = 1;
};

// Checks one frame packet; true with the JPEG inside its payload when it is one to show.
bool checkFrame(const char* json, uint32_t jsonLen, const uint8_t* payload, uint32_t payloadLen,
                FrameRef& frame)
{
    Json::Value packet;
    if (!json || jsonLen == 0 || jsonLen > INT32_MAX ||
        !json_parse(json, static_cast<int>(jsonLen), packet)) {
        LOGF(LOG_ERR, "json parse failed.\n");
        keepUnparsableJson(json, jsonLen);
        return false;
    }
    if (!checkFramePacket(packet))
        return false;
    stationState().videoFrame();

    const Json::Value& image = jsonField(packet, "image");
    uint32_t zoomOut = 1;
    if (!json_get_value_uint(image, "zoomout_rate", zoomOut))
        zoomOut = 1;
    // Overlay coordinates are divided by it; 0 would make every one of them infinite.
    if (zoomOut == 0)
        zoomOut = 1;
    // The JPEG data must lie inside this packet's payload.
    PayloadSpan span;
    if (readPayloadSpan(image, payload, payloadLen, span) != SpanRead::Inside)
        return false;
    char time[128];
    if (!json_get_value_str(packet, "time", time, sizeof time))
        return false;

    // Frames keep arriving and being checked while the live view is hidden.
    MainFrameState* state = currentCamera().mainFrame.load();
    const bool tileShown = currentVideoStream().tile() != nullptr;
    if (!tileShown && (!state || (state->viewFlags.load() & VIEW_VIDEO) == 0))
        return false;
    frame = {payload + span.offset, span.bytes, zoomOut};
    return true;
}

void showFrame(const FrameRef& frame)
{
    VideoStream& stream = currentVideoStream();
    JpegFrameReader& reader = stream.reader;
    // The station overview is shown: the tile gets the frame, decoded at its size.
    if (const ViewSurfacePtr tile = stream.tile()) {
        paintTileJpeg(reader, frame.jpeg, static_cast<int32_t>(frame.bytes), *tile);
        return;
    }
    MainFrameState* state = currentCamera().mainFrame.load();
    if (!state)
        return;
    // Decoded straight into what the view draws, at no more than the size it is shown at.
    CameraView* view = state->cameraView;
    const QSize shown = view ? view->surface()->size() : QSize();
    DecodedFrame decoded;
    if (!reader.open(frame.jpeg, static_cast<int32_t>(frame.bytes), shown.width(), shown.height(),
                     decoded))
        return; // the view keeps the previous frame
    if (!view) {
        reader.close();
        return;
    }
    // Target coordinates are in full-resolution pixels; a new factor reloads the list from the
    // configuration read at the start of the run cycle (the first frame always does).
    if (frame.zoomOut != view->m_zoomOut.load()) {
        view->m_zoomOut.store(frame.zoomOut);
        view->LoadTargets(currentCamera().tpdConfig);
    }
    if (!view->hasWindow()) {
        reader.close();
        return;
    }
    view->PaintJpegFrame(reader, decoded);
}

void holdNewest(const char* json, uint32_t jsonLen, const uint8_t* payload, uint32_t payloadLen,
                void*)
{
    FrameRef frame;
    if (!checkFrame(json, jsonLen, payload, payloadLen, frame))
        return;
    VideoStream::PendingFrame& pending = currentVideoStream().pending;
    if (!pending.ready)
        pending.sinceMs = platform::tickCountMs();
    pending.jpeg.assign(frame.jpeg, frame.jpeg + frame.bytes);
    pending.zoomOut = frame.zoomOut;
    pending.ready = true;
}

void showPending()
{
    VideoStream::PendingFrame& pending = currentVideoStream().pending;
    pending.ready = false;
    showFrame({pending.jpeg.data(), static_cast<uint32_t>(pending.jpeg.size()), pending.zoomOut});
}

} // namespace

void VideoClientProc(ThreadMessage*, void*)
{
    if (currentCamera().quit.load())
        return;
    VideoStream& stream = currentVideoStream();
    HClientSocket& socket = stream.socket;
    VideoStream::PendingFrame& pending = stream.pending;
    if (!socket.isOpen() && !openStream())
        return;
    pending.ready = false;
    uint8_t buffer[HClientSocket::RECEIVE_SIZE];
    while (!currentCamera().quit.load()) {
        // Five seconds without data, a close by the camera or an error: the socket has logged
        // it and closed itself; the next turn connects anew.
        const int received = socket.Receive(buffer);
        if (received <= 0) {
            stationState().videoConnected(false);
            return;
        }
        envcodec_feed(stream.codecBlock.get(), buffer, static_cast<uint32_t>(received));
        // Frames that come faster than they are decoded are not queued: while more bytes wait
        // in the socket the newest complete frame replaces the one held, and only that one is
        // decoded. A stream that never pauses still gets a frame shown every HOLD_MS.
        if (pending.ready &&
            (!socket.WaitReadable(0) || platform::tickCountMs() - pending.sinceMs >= HOLD_MS))
            showPending();
    }
    socket.Close();
    stationState().videoConnected(false);
}

void OnVideoPacket(const char* json, uint32_t jsonLen, const uint8_t* payload, uint32_t payloadLen,
                   void*)
{
    FrameRef frame;
    if (checkFrame(json, jsonLen, payload, payloadLen, frame))
        showFrame(frame);
}
