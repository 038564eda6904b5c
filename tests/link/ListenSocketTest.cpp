#include "link/CListenSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LinkTestSupport.h"
#include "link/HClientSocket.h"

namespace {

using namespace linktest;

class ListenSocketTest : public ::testing::Test {
protected:
    LogCapture log;
};

TEST(ListenSocketGlobal, ProcessListenerStartsClosedOnTheRecordPort)
{
    EXPECT_EQ(g_listener.port(), 17001);
    EXPECT_FALSE(g_listener.isListening());
}

TEST_F(ListenSocketTest, ListensAcceptsAndNamesThePeer)
{
    CListenSocket listener(0);
    ASSERT_TRUE(listener.StartListening());
    EXPECT_TRUE(listener.isListening());
    ASSERT_NE(listener.port(), 0);
    EXPECT_TRUE(log.has("MSG", "CListenSocket", "正在启动监听服务...\r\n"));
    EXPECT_TRUE(log.has("MSG", "CListenSocket",
                        "监听端口(" + std::to_string(listener.port()) + ")服务已启动\r\n"));

    HClientSocket camera;
    ASSERT_TRUE(camera.Connect("127.0.0.1", listener.port()));
    char peer[16] = "unchanged";
    const int fd = listener.Accept(peer);
    ASSERT_GE(fd, 0);
    EXPECT_STREQ(peer, "127.0.0.1");
    EXPECT_EQ(camera.Send("ping", 4), 4);
    char got[5] = {};
    EXPECT_EQ(::recv(fd, got, 4, MSG_WAITALL), 4);
    EXPECT_STREQ(got, "ping");
    ::close(fd);
    EXPECT_TRUE(listener.isListening());
}

// The run loop ends a cycle by shutting the listener down while the record server thread is
// blocked in Accept.
TEST_F(ListenSocketTest, ShutdownFromAnotherThreadWakesABlockedAccept)
{
    CListenSocket listener(0);
    ASSERT_TRUE(listener.StartListening());
    std::atomic<int> accepted{99};
    std::atomic<bool> woken{false};
    std::thread server([&] {
        char peer[16];
        accepted = listener.Accept(peer);
        woken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    listener.Shutdown();
    for (int i = 0; i < 500 && !woken; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(woken.load()) << "Accept still blocked";
    HClientSocket unblock;
    if (!woken)
        unblock.Connect("127.0.0.1", listener.port()); // let the thread end
    server.join();
    EXPECT_EQ(accepted.load(), -1);
    EXPECT_FALSE(listener.isListening());
    // The ordinary end of a cycle is no error.
    EXPECT_TRUE(
        log.has("DBG", "CListenSocket", "accept failed with error: 22, 22: Invalid argument\r\n"));
    EXPECT_FALSE(log.has("ERR", "CListenSocket", "accept failed"));

    // The next turn listens again on the same port.
    const uint16_t port = listener.port();
    ASSERT_TRUE(listener.StartListening());
    EXPECT_EQ(listener.port(), port);
}

// The run loop's shutdown can come while the record server is still opening the listener
// (between its quit check and the socket listening): the Accept that follows must return at
// once, and the turn after it listens and accepts as usual.
TEST_F(ListenSocketTest, ShutdownBeforeListeningEndsTheNextAcceptAtOnce)
{
    CListenSocket listener(0);
    listener.Shutdown();
    ASSERT_TRUE(listener.StartListening());
    std::atomic<int> accepted{99};
    std::atomic<bool> woken{false};
    std::thread server([&] {
        char peer[16];
        accepted = listener.Accept(peer);
        woken = true;
    });
    for (int i = 0; i < 500 && !woken; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(woken.load()) << "Accept blocked after an early shutdown";
    HClientSocket unblock;
    if (!woken)
        unblock.Connect("127.0.0.1", listener.port());
    server.join();
    EXPECT_EQ(accepted.load(), -1);

    // The request was used up: the next listener is not shut down behind the camera's back.
    ASSERT_TRUE(listener.StartListening());
    HClientSocket camera;
    ASSERT_TRUE(camera.Connect("127.0.0.1", listener.port()));
    char peer[16];
    const int fd = listener.Accept(peer);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        ::close(fd);
}

// An Accept that fails without a shutdown is a real failure.
TEST_F(ListenSocketTest, AcceptWithoutListeningIsAnError)
{
    CListenSocket listener(0);
    char peer[16];
    EXPECT_EQ(listener.Accept(peer), -1);
    EXPECT_TRUE(log.has("ERR", "CListenSocket", "accept failed with error: 9, 9: Bad file"));
}

// A port another program listens on fails to bind even with address reuse.
TEST_F(ListenSocketTest, PortHeldByAnotherListenerFailsToBind)
{
    TestPeer other(nullptr);
    CListenSocket listener(other.port());
    EXPECT_FALSE(listener.StartListening());
    EXPECT_FALSE(listener.isListening());
    EXPECT_TRUE(log.has("ERR", "CListenSocket",
                        "绑定端口(" + std::to_string(other.port()) +
                            ")失败, 98, 98: Address already in use\r\n"));
}

// A connection the client closed first leaves the port in TIME_WAIT; a restart must still bind.
TEST_F(ListenSocketTest, RestartBindsAgainWhileAConnectionIsInTimeWait)
{
    CListenSocket first(0);
    ASSERT_TRUE(first.StartListening());
    const uint16_t port = first.port();
    {
        HClientSocket camera;
        ASSERT_TRUE(camera.Connect("127.0.0.1", port));
        char peer[16];
        const int fd = first.Accept(peer);
        ASSERT_GE(fd, 0);
        ::shutdown(fd, SHUT_RDWR); // the listening side closes first: its end waits
        ::close(fd);
        char buffer[HClientSocket::RECEIVE_SIZE];
        camera.Receive(buffer);
    }
    first.Shutdown();
    char peer[16];
    EXPECT_EQ(first.Accept(peer), -1);

    CListenSocket second(port);
    EXPECT_TRUE(second.StartListening());
}

} // namespace
