#pragma once

// What the video thread of one camera keeps between frames: its connection, its codec block,
// the frame being drawn and the newest frame not yet drawn. One per camera
// (CameraContext::video); the station's first camera uses the process's own.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "link/HClientSocket.h"
#include "link/HTcpCtrlSocket.h"
#include "liveview/core/FrameDecoder.h"
#include "platform/ui/ViewSurface.h"

struct VideoStream {
    VideoStream();
    ~VideoStream();
    VideoStream(const VideoStream&) = delete;
    VideoStream& operator=(const VideoStream&) = delete;

    // The newest complete frame of the stream not yet shown; the decoder's packet bytes are
    // overwritten by the next packet, so the JPEG is copied.
    struct PendingFrame {
        std::vector<uint8_t> jpeg;
        uint32_t zoomOut = 1;
        uint64_t sinceMs = 0; // when the first frame not shown arrived
        bool ready = false;
    };

    HClientSocket ownSocket;
    // The connection: ownSocket, or g_videoSocket for the process's own stream.
    HClientSocket& socket;
    // Packs the request first, then decodes the frame stream (VIDEO_CODEC_CAPACITY bytes).
    std::unique_ptr<uint8_t[]> codecBlock;
    // The acknowledgement check of the control channel, which the frame packets share; it
    // never opens a connection.
    HTcpCtrlSocket checker;
    // The frame being shown: its header is read first, its rows as they are drawn.
    JpegFrameReader reader;
    PendingFrame pending;

    // While the station overview is shown, the camera's tile: its frames are drawn there at the
    // tile's size instead of into the camera view (null: the view). Any thread.
    void setTile(ViewSurfacePtr tile);
    ViewSurfacePtr tile() const;

private:
    friend VideoStream& processVideoStream();
    explicit VideoStream(HClientSocket& shared);

    mutable std::mutex m_tileLock;
    ViewSurfacePtr m_tile;
};

// The process's own stream (the first camera's), and the stream of the calling thread's camera.
VideoStream& processVideoStream();
VideoStream& currentVideoStream();
