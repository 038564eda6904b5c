// The two 5 s waits of the link, kept apart from the quick tests.

#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "LinkTestSupport.h"
#include "link/HTcpCtrlSocket.h"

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
    EXPECT_TRUE(log.has("ERR", "HTcpCtrlSocket", "tcp ctrl: get_configure_network, failed.\r\n"));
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

// A camera that answers, but never completes its acknowledgement in time, fails the exchange
// at its deadline however it spreads its bytes: one byte at a time, or a stream of garbage.
TEST(LinkTimeouts, TrickledOrEndlessReplyFailsAtTheExchangeDeadline)
{
    struct Case {
        const char* what;
        int pauseMs;      // between two sends
        size_t bytesEach; // sent each time
        bool garbage;
    };
    const Case cases[] = {
        {"one byte of the acknowledgement every 4 s", 4000, 1, false},
        {"garbage without end", 20, 512, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        TestPeer peer([&c](int fd) {
            receivePacketJson(fd);
            const Bytes ack = packJson(
                R"({"method":"get_configure_network","code":0,"msg":"successed","network_cfg":{}})");
            const Bytes junk(c.bytesEach, 'x');
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(25);
            for (size_t at = 0; std::chrono::steady_clock::now() < until; at += c.bytesEach) {
                const uint8_t* from = c.garbage ? junk.data() : ack.data() + at % ack.size();
                if (::send(fd, from, c.bytesEach, MSG_NOSIGNAL) <= 0)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
            }
        });
        const auto start = std::chrono::steady_clock::now();
        HTcpCtrlSocket channel;
        ASSERT_TRUE(channel.Connect("127.0.0.1", peer.port()));
        Json::Value out;
        EXPECT_FALSE(channel.get_configure_network(out));
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("[ figure ] %s: the exchange failed after %.1f s\n", c.what, s);
        EXPECT_LT(s, HTcpCtrlSocket::EXCHANGE_DEADLINE_MS / 1000.0 + 2.0);
        EXPECT_FALSE(channel.isOpen());
        EXPECT_TRUE(log.has("ERR", "HClientSocket", "从127.0.0.1接收数据失败"));
        EXPECT_TRUE(
            log.has("ERR", "HTcpCtrlSocket", "tcp ctrl: get_configure_network, failed.\r\n"));
    }
}

} // namespace
