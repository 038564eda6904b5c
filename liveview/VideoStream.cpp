/*
 * Builds each camera's video state and chooses which one a thread uses. The process's own stream
 * connects through a function-local static socket, the one g_videoSocket also names, while other
 * streams use their ownSocket member. The tile pointer is swapped and read under a mutex, so any
 * thread may change it.
 */
#include "liveview/VideoStream.h"

#include <utility>

#include "liveview/VideoClient.h"
#include "runtime/CameraContext.h"

namespace {

// The first camera's connection, which the process names g_videoSocket.
HClientSocket& processSocket()
{
    static HClientSocket socket;
    return socket;
}

} // namespace

VideoStream::VideoStream() : VideoStream(ownSocket) {}

VideoStream::VideoStream(HClientSocket& shared)
    : socket(shared), codecBlock(new uint8_t[VIDEO_CODEC_CAPACITY])
{
}

VideoStream::~VideoStream() = default;

void VideoStream::setTile(ViewSurfacePtr tile)
{
    std::lock_guard hold(m_tileLock);
    m_tile = std::move(tile);
}

ViewSurfacePtr VideoStream::tile() const
{
    std::lock_guard hold(m_tileLock);
    return m_tile;
}

VideoStream& processVideoStream()
{
    static VideoStream stream(processSocket());
    return stream;
}

VideoStream& currentVideoStream()
{
    // A camera without a stream of its own (null video) shares the process's stream.
    VideoStream* own = currentCamera().video;
    return own ? *own : processVideoStream();
}
