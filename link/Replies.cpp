#include "link/Replies.h"

#include <cstdio>
#include <string>
#include <vector>

#include <sys/socket.h>

#include <json/json.h>

#include "envcodec/envcodec.h"
#include "platform/Clock.h"
#include "platform/net/SocketUtil.h"
#include "runtime/JsonAccess.h"

namespace {

void sendReply(std::atomic<int>* socket, const Json::Value& reply)
{
    // The camera expects the styled form: three blanks per level, sorted keys, final newline.
    const std::string text = jsonStyled(reply);
    // A packet of its own per reply: every camera's record thread answers at the same time.
    std::vector<uint8_t> packet(ENVCODEC_HEADER_SIZE + text.size() + 1);
    const uint32_t length = envcodec_pack(packet.data(), static_cast<uint32_t>(packet.size()),
                                          text.c_str(), nullptr, 0);
    // The run loop may close the connection at any moment; the hold keeps the number from
    // being reused by another socket until the send is over, and a close meanwhile makes the
    // send fail. No SIGPIPE when the camera has already gone; the failed send closes the
    // connection once, and the record server's next receive ends it.
    ssize_t sent = -1;
    {
        const platform::SocketHold hold(*socket);
        if (hold.fd() >= 0)
            sent = ::send(hold.fd(), packet.data(), length, MSG_NOSIGNAL);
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
