#pragma once

// The live video stream: a connection to the camera's VIDEO_PORT that asks once for JPEG
// video and then receives one packet per frame, each decoded and drawn into the camera view.

#include <cstdint>

#include "link/HClientSocket.h"
#include "runtime/HThread.h"

// Size of the video codec block: the request is packed into it, then it decodes the stream.
// A frame packet larger than this cannot be received.
inline constexpr uint32_t VIDEO_CODEC_CAPACITY = 0x200000;

// The first camera's video connection (each camera has its own, liveview/VideoStream.h).
extern HClientSocket& g_videoSocket;

// Turn procedure of the "tcp video client thread": connects (or retries after 1 s), sends the
// request and receives until the connection fails, 5 s pass without data or g_quit is set.
void VideoClientProc(ThreadMessage* message, void* user);

// The decoder's callback for one frame packet: checks it and, while the live view is shown,
// decodes the JPEG into the frame the camera view draws from and draws it.
void OnVideoPacket(const char* json, uint32_t jsonLen, const uint8_t* payload, uint32_t payloadLen,
                   void* user);
