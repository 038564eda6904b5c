// The station's one record listener with two cameras: each camera's record thread serves the
// connections that come from its address, side by side; a stranger is closed; a camera's newer
// connection replaces its older one. The cameras' images go to their own folders.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "RecordTestSupport.h"
#include "link/Ports.h"
#include "platform/net/SocketUtil.h"
#include "records/RecordDispatch.h"
#include "records/RecordFiles.h"
#include "records/RecordServer.h"
#include "runtime/CameraThread.h"
#include "support/ScratchDir.h"

using namespace recordtest;

namespace {

int connectFrom(const char* source)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(RECORD_PORT);
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
            ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0)
            return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

bool sendAll(int fd, const std::vector<uint8_t>& bytes, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, bytes.size());
    for (size_t sent = from; sent < to;) {
        const ssize_t n = ::send(fd, bytes.data() + sent, to - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

Json::Value imageRecord(const char* time, uint32_t bytes)
{
    Json::Value json;
    json["method"] = "record";
    json["trgsrc"] = 1;
    json["time"] = time;
    json["full_images"][0]["offset"] = 0;
    json["full_images"][0]["bytes"] = bytes;
    return json;
}

Json::Value heartbeat()
{
    Json::Value json;
    json["method"] = "heartbeat";
    return json;
}

// Two cameras of a station with their record threads and the listener, ended as the station
// ends them.
class Station final {
public:
    Station() : dispatch({&north, &east})
    {
        for (CameraContext* camera : {&north, &east}) {
            camera->setRecordFolder(cameraRecordFolder(camera->label()));
            camera->setReceiving(true);
        }
        dispatch.start();
        northThread.Start();
        eastThread.Start();
    }
    ~Station()
    {
        for (CameraContext* camera : {&north, &east}) {
            camera->quit = 1;
            camera->setReceiving(false);
            platform::closeSocketOnce(camera->recordSocket);
        }
        northThread.Stop();
        eastThread.Stop();
        dispatch.stop();
    }

    CameraContext north{"127.0.0.2", "north"};
    CameraContext east{"127.0.0.3"};
    RecordDispatch dispatch;
    CameraThread northThread{"tcp record server thread", RecordServerProc, north};
    CameraThread eastThread{"tcp record server thread", RecordServerProc, east};
};

} // namespace

TEST(RecordDispatch, CamerasServedSideBySideStrangerClosedNewestWins)
{
    testsupport::ScratchWorkingDir scratch{"torvex-dispatch"};
    Station station;

    // North stops in the middle of an image: east is served meanwhile.
    const std::vector<uint8_t> northImage = bytesOf(200000, 3);
    const std::vector<uint8_t> northPacket = packPacket(imageRecord("n1", 200000), northImage);
    const int north = connectFrom("127.0.0.2");
    ASSERT_GE(north, 0);
    ASSERT_TRUE(sendAll(north, northPacket, 0, northPacket.size() / 2));

    const std::vector<uint8_t> eastImage = bytesOf(5000, 7);
    const int east = connectFrom("127.0.0.3");
    ASSERT_GE(east, 0);
    ASSERT_TRUE(sendAll(east, packPacket(heartbeat())));
    ASSERT_TRUE(sendAll(east, packPacket(imageRecord("e1", 5000), eastImage)));
    ReplyReader eastReplies(east);
    ASSERT_EQ(eastReplies.read(2, 5000).size(), 2u) << "east waited for north";
    EXPECT_EQ(readFile("record/127.0.0.3/e1.jpg"), eastImage);

    ASSERT_TRUE(sendAll(north, northPacket, northPacket.size() / 2));
    ReplyReader northReplies(north);
    ASSERT_EQ(northReplies.read(1, 5000).size(), 1u);
    EXPECT_EQ(readFile("record/north/n1.jpg"), northImage);

    // An address that is no camera of the station: closed without a word.
    const int stranger = connectFrom("127.0.0.9");
    ASSERT_GE(stranger, 0);
    ReplyReader strangerReplies(stranger);
    EXPECT_TRUE(strangerReplies.read(1, 2000).empty());
    EXPECT_TRUE(strangerReplies.closed());
    ::close(stranger);

    // North comes again on a new connection: the new one is served, the old one closed; east's
    // connection stays.
    const int northAgain = connectFrom("127.0.0.2");
    ASSERT_GE(northAgain, 0);
    ASSERT_TRUE(sendAll(northAgain, packPacket(heartbeat())));
    ReplyReader againReplies(northAgain);
    EXPECT_EQ(againReplies.read(1, 5000).size(), 1u);
    northReplies.read(2, 2000);
    EXPECT_TRUE(northReplies.closed());
    ASSERT_TRUE(sendAll(east, packPacket(heartbeat())));
    EXPECT_EQ(eastReplies.read(3, 5000).size(), 3u);

    EXPECT_EQ(recordFiles(), (std::vector<std::string>{"127.0.0.3", "north"}))
        << "a station camera's image in the shared folder";
    for (int fd : {north, east, northAgain})
        ::close(fd);
}
