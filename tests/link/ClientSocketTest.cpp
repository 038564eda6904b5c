/*
 * Exercises HClientSocket against TestPeer loopback peers: connecting by address or name, sending
 * and receiving, and the failures that close the object. Each test reads back the exact log lines
 * the socket writes through the fixture's LogCapture, so the tests also pin the level, module and
 * text of every message.
 */
#include "link/HClientSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "LinkTestSupport.h"

namespace {

using namespace linktest;

class ClientSocketTest : public ::testing::Test {
protected:
    // A fresh logger per test, so has() sees only the lines this test caused.
    LogCapture log;
};

TEST_F(ClientSocketTest, ConnectsSendsReceivesAndKnowsItsLocalAddress)
{
    std::string got;
    TestPeer peer([&](int fd) {
        // MSG_WAITALL holds the peer until all five bytes arrive, and waiting for close afterwards
        // keeps the connection open until the client has read the reply.
        char buf[16] = {};
        ::recv(fd, buf, 5, MSG_WAITALL);
        got = buf;
        sendAll(fd, "world", 5);
        waitForClose(fd);
    });
    HClientSocket client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.port()));
    EXPECT_TRUE(client.isOpen());
    EXPECT_STREQ(client.localAddress(), "127.0.0.1");
    EXPECT_STREQ(client.host(), "127.0.0.1");
    EXPECT_TRUE(log.has("DBG", "HClientSocket",
                        "已连接到: 127.0.0.1(127.0.0.1:" + std::to_string(peer.port()) + ")\r\n"));

    EXPECT_EQ(client.Send("hello", 5), 5);
    char buffer[HClientSocket::RECEIVE_SIZE];
    int n = 0;
    std::string echoed;
    // TCP may deliver "world" in several pieces, so reading continues until five bytes have
    // arrived or Receive returns zero or less.
    while (echoed.size() < 5 && (n = client.Receive(buffer)) > 0)
        echoed.append(buffer, size_t(n));
    EXPECT_EQ(echoed, "world");
    // The peer's waitForClose returns only once the client closes, so Close must come before join;
    // reading got after the join sees what the peer thread wrote.
    client.Close();
    peer.join();
    EXPECT_EQ(got, "hello");
}

TEST_F(ClientSocketTest, ResolvesAHostName)
{
    TestPeer peer(waitForClose);
    HClientSocket client;
    ASSERT_TRUE(client.Connect("localhost", peer.port()));
    EXPECT_STREQ(client.localAddress(), "127.0.0.1");
}

// Linux reports a refusal as "writable"; it must fail at once with the reason, not count as
// connected and not wait for the 5 s time-out.
TEST_F(ClientSocketTest, RefusedConnectFailsAtOnceWithTheErrorText)
{
    const uint16_t port = unusedPort();
    HClientSocket client;
    // unusedPort bound the port and then released it, so nothing listens there and the connect is
    // refused at once.
    EXPECT_FALSE(client.Connect("127.0.0.1", port));
    EXPECT_FALSE(client.isOpen());
    EXPECT_STREQ(client.localAddress(), "");
    EXPECT_TRUE(log.has("ERR", "HClientSocket",
                        "127.0.0.1:" + std::to_string(port) +
                            ", 连接目标失败, 111: Connection refused\r\n"));
    // The log must not carry the text that the timeout test expects from a connect that never
    // completes.
    EXPECT_EQ(log.text().find("连接超时"), std::string::npos);
}

TEST_F(ClientSocketTest, NullHostIsRefused)
{
    HClientSocket client;
    EXPECT_FALSE(client.Connect(nullptr, 1));
    EXPECT_TRUE(log.has("ERR", "HClientSocket", "主机IP地址不能为空\r\n"));
}

TEST_F(ClientSocketTest, PeerThatClosesEndsReceiveWithZeroAndClosesTheObject)
{
    // An empty script returns at once and TestPeer closes the accepted socket, so the client's
    // first Receive sees the end of the stream.
    TestPeer closer([](int) {});
    HClientSocket client;
    ASSERT_TRUE(client.Connect("127.0.0.1", closer.port()));
    char buffer[HClientSocket::RECEIVE_SIZE];
    EXPECT_EQ(client.Receive(buffer), 0);
    EXPECT_FALSE(client.isOpen());
    EXPECT_TRUE(log.has("ERR", "HClientSocket", "从127.0.0.1接收数据失败, ret:0, 0, \r\n"));

    // Closed objects fail at once, with the reason.
    EXPECT_LT(client.Send("x", 1), 0);
    EXPECT_TRUE(log.has("ERR", "HClientSocket",
                        "向127.0.0.1发送数据失败, ret:-1, 9, 9: Bad file descriptor\r\n"));
}

// Of a long host text only 15 characters are kept for the send and receive lines; the connect
// line shows the whole text. (Leading zeros make this an octal spelling of 127.0.0.1.)
TEST_F(ClientSocketTest, LongHostIsCutToFifteenCharacters)
{
    TestPeer closer([](int) {});
    HClientSocket client;
    ASSERT_TRUE(client.Connect("00000000177.0.0.1", closer.port()));
    // host() keeps only the first 15 characters of the text given to Connect.
    EXPECT_STREQ(client.host(), "00000000177.0.0");
    EXPECT_TRUE(log.has("DBG", "HClientSocket", "已连接到: 00000000177.0.0.1(127.0.0.1:"));
    char buffer[HClientSocket::RECEIVE_SIZE];
    EXPECT_EQ(client.Receive(buffer), 0);
    EXPECT_TRUE(log.has("ERR", "HClientSocket", "从00000000177.0.0接收数据失败, ret:0"));
}

TEST_F(ClientSocketTest, SendOfNothingCountsAsFailure)
{
    TestPeer peer(waitForClose);
    HClientSocket client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.port()));
    // A zero-byte send returns 0 and is handled like a failure: it is logged and the object is
    // closed.
    EXPECT_EQ(client.Send("", 0), 0);
    EXPECT_FALSE(client.isOpen());
    EXPECT_TRUE(log.has("ERR", "HClientSocket", "向127.0.0.1发送数据失败, ret:0, 0, \r\n"));
}

// The run loop closes a connection that a worker thread is blocked on; both may close it.
TEST_F(ClientSocketTest, CloseFromOtherThreadsWakesABlockedReceive)
{
    TestPeer peer(waitForClose);
    HClientSocket client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.port()));
    // The result starts at a value that Receive is not expected to give, so a reader that never
    // stored a result fails the check.
    std::atomic<int> result{99};
    std::thread reader([&] {
        char buffer[HClientSocket::RECEIVE_SIZE];
        result = client.Receive(buffer);
    });
    // The pause lets the reader block in Receive before the two Close calls race each other.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::thread other([&] { client.Close(); });
    client.Close();
    other.join();
    reader.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(client.isOpen());
}

TEST_F(ClientSocketTest, ConnectAgainReleasesTheFirstConnection)
{
    std::atomic<bool> firstClosed{false};
    TestPeer first([&](int fd) {
        waitForClose(fd);
        firstClosed = true;
    });
    TestPeer second(waitForClose);
    HClientSocket client;
    ASSERT_TRUE(client.Connect("127.0.0.1", first.port()));
    ASSERT_TRUE(client.Connect("127.0.0.1", second.port()));
    // The first peer's script ends only when its connection reaches end of stream, so joining it
    // shows that the second Connect let go of the first socket.
    first.join();
    EXPECT_TRUE(firstClosed.load());
    EXPECT_TRUE(client.isOpen());
}

} // namespace
