// The record server on RECORD_PORT with a hand-made camera: a plain socket that sends packets
// built here, so that their split over receives and the connection's end are under control.

#include "records/RecordServer.h"

#include <chrono>
#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ServerFixture.h"
#include "link/CListenSocket.h"
#include "platform/net/SocketUtil.h"

using namespace recordtest;
namespace fs = std::filesystem;

namespace {

class RecordServer : public ServerFixture {
protected:
    static Json::Value imageRecord(const char* time, uint32_t bytes)
    {
        Json::Value json;
        json["method"] = "record";
        json["trgsrc"] = 1;
        json["time"] = time;
        json["full_images"][0]["offset"] = 0;
        json["full_images"][0]["bytes"] = bytes;
        return json;
    }

    static bool sendAll(int fd, const std::vector<uint8_t>& bytes, size_t chunk = 0,
                        std::chrono::microseconds pause = {})
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const size_t piece = chunk ? std::min(chunk, bytes.size() - sent) : bytes.size() - sent;
            const ssize_t n = ::send(fd, bytes.data() + sent, piece, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
            if (chunk)
                std::this_thread::sleep_for(pause);
        }
        return true;
    }

    static bool accepted() { return g_recordSocket.load() >= 0; }
};

} // namespace

TEST_F(RecordServer, PacketOverManyReceivesIsHandledOnce)
{
    const int camera = connectFrom("127.0.0.1");
    ASSERT_GE(camera, 0);
    const std::vector<uint8_t> image = bytesOf(30000, 5);
    // 97-byte pieces with a pause between them arrive in hundreds of receives.
    ASSERT_TRUE(sendAll(camera, packPacket(imageRecord("split", 30000), image), 97,
                        std::chrono::microseconds(100)));
    ReplyReader reader(camera);
    ASSERT_EQ(reader.read(1, 5000).size(), 1u);
    EXPECT_EQ(reader.read(2, 300).size(), 1u);
    EXPECT_EQ(reader.read(1, 0)[0]["method"], "record");
    EXPECT_EQ(readFile("record/split.jpg"), image);

    // Several packets in one send are handled one by one, in order.
    std::vector<uint8_t> three;
    for (const char* time : {"one", "two", "three"}) {
        const std::vector<uint8_t> packet = packPacket(imageRecord(time, 3), {1, 2, 3});
        three.insert(three.end(), packet.begin(), packet.end());
    }
    Json::Value heartbeat;
    heartbeat["method"] = "heartbeat";
    const std::vector<uint8_t> beat = packPacket(heartbeat);
    three.insert(three.end(), beat.begin(), beat.end());
    ASSERT_TRUE(sendAll(camera, three));
    const auto& replies = reader.read(5, 5000);
    ASSERT_EQ(replies.size(), 5u);
    EXPECT_EQ(replies[4]["method"], "heartbeat");
    EXPECT_EQ(recordFiles(),
              (std::vector<std::string>{"one.jpg", "split.jpg", "three.jpg", "two.jpg"}));
    ::close(camera);
}

TEST_F(RecordServer, NewConnectionStartsWithAnEmptyDecoder)
{
    const std::vector<uint8_t> firstImage = bytesOf(5000, 1);
    const std::vector<uint8_t> first = packPacket(imageRecord("first", 5000), firstImage);
    int camera = connectFrom("127.0.0.1");
    ASSERT_GE(camera, 0);
    ASSERT_TRUE(waitUntil(accepted, 5000));
    // Header, JSON and half the image; then the camera goes away.
    ASSERT_TRUE(sendAll(camera, {first.begin(), first.begin() + first.size() / 2}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::close(camera);
    ASSERT_TRUE(waitUntil([] { return !accepted(); }, 5000));

    // Bytes that would complete the old packet if the decoder kept it.
    const std::vector<uint8_t> secondImage = bytesOf(5000, 2);
    camera = connectFrom("127.0.0.1");
    ASSERT_GE(camera, 0);
    ASSERT_TRUE(sendAll(camera, packPacket(imageRecord("second", 5000), secondImage)));
    ReplyReader reader(camera);
    EXPECT_EQ(reader.read(2, 1000).size(), 1u);
    EXPECT_EQ(recordFiles(), std::vector<std::string>{"second.jpg"});
    EXPECT_EQ(readFile("record/second.jpg"), secondImage);
    ::close(camera);
}

TEST_F(RecordServer, OtherPeerIsRefusedAndTheCameraStillAccepted)
{
    const int stranger = connectFrom("127.0.0.2");
    ASSERT_GE(stranger, 0);
    Json::Value heartbeat;
    heartbeat["method"] = "heartbeat";
    sendAll(stranger, packPacket(heartbeat));
    ReplyReader refused(stranger);
    EXPECT_TRUE(refused.read(1, 5000).empty());
    EXPECT_TRUE(refused.closed());
    ::close(stranger);

    const int camera = connectFrom("127.0.0.1");
    ASSERT_GE(camera, 0);
    ASSERT_TRUE(sendAll(camera, packPacket(heartbeat)));
    ReplyReader reader(camera);
    ASSERT_EQ(reader.read(1, 5000).size(), 1u);
    EXPECT_EQ(reader.read(1, 0)[0]["method"], "heartbeat");
    ::close(camera);
}

TEST_F(RecordServer, CameraAddressMustMatchAsText)
{
    // The same host written otherwise never equals the peer's dotted text.
    setCameraIp("127.000.000.001");
    const int camera = connectFrom("127.0.0.1");
    ASSERT_GE(camera, 0);
    ReplyReader reader(camera);
    reader.read(1, 5000);
    EXPECT_TRUE(reader.closed());
    ::close(camera);
}

TEST_F(RecordServer, AcceptedConnectionProbesForADeadCamera)
{
    const int camera = connectFrom("127.0.0.1");
    ASSERT_GE(camera, 0);
    // The address check comes before the options; a heartbeat answered means both are done.
    Json::Value heartbeat;
    heartbeat["method"] = "heartbeat";
    ASSERT_TRUE(sendAll(camera, packPacket(heartbeat)));
    ReplyReader reader(camera);
    ASSERT_EQ(reader.read(1, 5000).size(), 1u);

    const int fd = g_recordSocket.load();
    ASSERT_GE(fd, 0);
    auto option = [fd](int level, int name) {
        int value = -1;
        socklen_t length = sizeof value;
        ::getsockopt(fd, level, name, &value, &length);
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 10);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
    ::close(camera);
}

TEST_F(RecordServer, CycleEndWakesTheServerWaitingForAConnection)
{
    ASSERT_TRUE(waitUntil([] { return g_listener.isListening(); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // well inside the accept
    const auto start = std::chrono::steady_clock::now();
    endCycle(2000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));

    // The next cycle listens again on the same port.
    g_quit = 0;
    startServer();
    const int camera = connectFrom("127.0.0.1");
    ASSERT_GE(camera, 0);
    ASSERT_TRUE(waitUntil(accepted, 5000));
    ::close(camera);
}

TEST_F(RecordServer, CycleEndWakesTheServerServingTheCamera)
{
    const int camera = connectFrom("127.0.0.1");
    ASSERT_GE(camera, 0);
    ASSERT_TRUE(waitUntil(accepted, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // blocked in the receive
    const auto start = std::chrono::steady_clock::now();
    endCycle(2000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(g_recordSocket.load(), -1);
    ReplyReader reader(camera);
    reader.read(1, 2000);
    EXPECT_TRUE(reader.closed());
    ::close(camera);
}

TEST_F(RecordServer, ConnectionClosedByAFailedReplyEndsAndTheNextIsServed)
{
    int camera = connectFrom("127.0.0.1");
    ASSERT_GE(camera, 0);
    ASSERT_TRUE(waitUntil(accepted, 5000));
    // What a failed reply does: the connection is closed under the server.
    platform::closeSocketOnce(g_recordSocket);
    ReplyReader gone(camera);
    gone.read(1, 2000);
    EXPECT_TRUE(gone.closed());
    ::close(camera);

    camera = connectFrom("127.0.0.1");
    ASSERT_GE(camera, 0);
    Json::Value heartbeat;
    heartbeat["method"] = "heartbeat";
    ASSERT_TRUE(sendAll(camera, packPacket(heartbeat)));
    ReplyReader reader(camera);
    EXPECT_EQ(reader.read(1, 5000).size(), 1u);
    ::close(camera);
}

// A connection from the camera's address that stalls in the middle of a packet no longer
// locks the camera out: its next connection replaces it, and no record it sends is lost.
TEST_F(RecordServer, NewCameraConnectionReplacesAStalledOne)
{
    const int stalled = connectFrom("127.0.0.1");
    ASSERT_GE(stalled, 0);
    ASSERT_TRUE(waitUntil(accepted, 5000));
    const std::vector<uint8_t> half = packPacket(imageRecord("half", 4000), bytesOf(4000, 3));
    ASSERT_TRUE(sendAll(stalled, {half.begin(), half.begin() + 2000}));

    // A stranger meanwhile is closed at once instead of waiting in the backlog.
    const int stranger = connectFrom("127.0.0.2");
    ASSERT_GE(stranger, 0);
    ReplyReader refused(stranger);
    refused.read(1, 3000);
    EXPECT_TRUE(refused.closed());
    ::close(stranger);

    constexpr int RECORDS = 20;
    const auto start = std::chrono::steady_clock::now();
    const int camera = connectFrom("127.0.0.1");
    ASSERT_GE(camera, 0);
    for (int i = 0; i < RECORDS; ++i) {
        const std::string time = "r" + std::to_string(i);
        ASSERT_TRUE(sendAll(camera, packPacket(imageRecord(time.c_str(), 100), bytesOf(100, 4))));
    }
    ReplyReader reader(camera);
    const size_t acked = reader.read(RECORDS, 10000).size();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ figure ] behind a stalled connection: %d records sent, %zu stored and "
                "acknowledged, %d lost, in %.0f ms\n",
                RECORDS, acked, RECORDS - static_cast<int>(acked), ms);
    EXPECT_EQ(acked, static_cast<size_t>(RECORDS));
    EXPECT_EQ(recordFiles().size(), static_cast<size_t>(RECORDS));
    EXPECT_FALSE(fs::exists("record/half.jpg"));

    // The replaced connection was closed; its partial packet went with it.
    ReplyReader old(stalled);
    old.read(1, 2000);
    EXPECT_TRUE(old.closed());
    ::close(stalled);
    ::close(camera);
}

TEST_F(RecordServer, PacketLeftIncompleteForThirtySecondsClosesTheConnection)
{
    const int camera = connectFrom("127.0.0.1");
    ASSERT_GE(camera, 0);
    const std::vector<uint8_t> packet = packPacket(imageRecord("slow", 4000), bytesOf(4000, 6));
    ASSERT_TRUE(sendAll(camera, {packet.begin(), packet.begin() + 100}));
    const auto start = std::chrono::steady_clock::now();
    // One byte every two seconds does not keep the packet alive.
    ReplyReader reader(camera);
    size_t at = 100;
    while (!reader.closed() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(40)) {
        ::send(camera, packet.data() + at++, 1, MSG_NOSIGNAL);
        reader.read(1, 2000);
    }
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ figure ] trickling packet closed after %.1f s\n", s);
    EXPECT_TRUE(reader.closed());
    EXPECT_GE(s, 29.0);
    EXPECT_FALSE(fs::exists("record/slow.jpg"));
    ::close(camera);
}
