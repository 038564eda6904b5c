// The two 5 s waits of the link, kept apart from the quick tests.

#include <gtest/gtest.h>

#include "LinkTestSupport.h"
#include "link/HCtrlSocket.h"

namespace {

using namespace linktest;

// A camera that takes the request and never answers: after 5 s without a byte the receive
// fails, the channel closes and the exchange is reported failed.
TEST(LinkTimeouts, SilentPeerEndsTheExchangeAfterTheReceiveTimeOut)
{
    LogCapture log;
    TestPeer peer([](int fd) {
        receivePacketJson(fd);
        waitForClose(fd);
    });
    HTcpCtrlSocket channel;
    ASSERT_TRUE(channel.Connect("127.0.0.1", peer.port()));
    Json::Value out;
    EXPECT_FALSE(channel.get_configure_network(out));
    EXPECT_FALSE(channel.isOpen());
    EXPECT_TRUE(
        log.has("ERR", "HClientSocket",
                "从127.0.0.1接收数据失败, ret:-1, 11, 11: Resource temporarily unavailable\r\n"));
    EXPECT_TRUE(log.has("ERR", "HCtrlSocket", "tcp ctrl: get_configure_network, failed.\r\n"));
}

// A listener whose backlog is full drops further connection requests, so the connect neither
// completes nor is refused: the 5 s wait runs out.
TEST(LinkTimeouts, ConnectThatNeverCompletesTimesOut)
{
    LogCapture log;
    TestPeer full(nullptr, 0);
    HClientSocket first;
    ASSERT_TRUE(first.Connect("127.0.0.1", full.port()));
    HClientSocket second;
    EXPECT_FALSE(second.Connect("127.0.0.1", full.port()));
    EXPECT_FALSE(second.isOpen());
    EXPECT_TRUE(
        log.has("WRN", "HClientSocket",
                "127.0.0.1:" + std::to_string(full.port()) + ", 连接目标失败, 连接超时\r\n"));
}

} // namespace
