#include "link/Replies.h"

#include <cstdio>
#include <string>

#include <sys/socket.h>

#include <json/json.h>

#include "envcodec/envcodec.h"
#include "platform/Clock.h"
#include "platform/net/SocketUtil.h"
#include "runtime/JsonAccess.h"

namespace {

constexpr uint32_t REPLY_BUFFER_SIZE = 0x800000;

// Only the record server thread answers, one message at a time, so the buffer needs no lock.
uint8_t g_replyBuffer[REPLY_BUFFER_SIZE];

void sendReply(std::atomic<int>* socket, const Json::Value& reply)
{
    // The camera expects the styled form: three blanks per level, sorted keys, final newline.
    const std::string text = jsonStyled(reply);
    const uint32_t length =
        envcodec_pack(g_replyBuffer, REPLY_BUFFER_SIZE, text.c_str(), nullptr, 0);
    // The run loop may close the connection at any moment; the hold keeps the number from
    // being reused by another socket until the send is over, and a close meanwhile makes the
    // send fail. No SIGPIPE when the camera has already gone; the failed send closes the
    // connection once, and the record server's next receive ends it.
    ssize_t sent = -1;
    {
        const platform::SocketHold hold(*socket);
        if (hold.fd() >= 0)
            sent = ::send(hold.fd(), g_replyBuffer, length, MSG_NOSIGNAL);
    }
    if (sent <= 0)
        platform::closeSocketOnce(*socket);
}

} // namespace

void SendHeartbeatReply(std::atomic<int>* socket)
{
    const platform::LocalTime now = platform::localTimeNow();
    char time[64];
    std::snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d.%03d", now.year, now.month,
                  now.day, now.hour, now.minute, now.second, now.millisecond);

    Json::Value reply(Json::objectValue);
    reply["method"] = "heartbeat";
    reply["code"] = 0;
    reply["msg"] = "successed";
    reply["synctime"] = 1;
    reply["time"] = time;
    sendReply(socket, reply);
}

void SendAckReply(std::atomic<int>* socket, const char* method)
{
    Json::Value reply(Json::objectValue);
    reply["method"] = method ? method : "";
    reply["code"] = 0;
    reply["msg"] = "successed";
    sendReply(socket, reply);
}
