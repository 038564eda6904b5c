#include "platform/net/SocketUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool isOpenDescriptor(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(SocketUtil, ErrorTextIsCodeAndMessage)
{
    EXPECT_EQ(platform::socketErrorText(0), "");
    EXPECT_EQ(platform::socketErrorText(ECONNREFUSED), "111: Connection refused");
    EXPECT_EQ(platform::socketErrorText(EAGAIN), "11: Resource temporarily unavailable");
}

// A receive blocked in another thread must come back when the connection is closed, and the
// descriptor number must be closed exactly once, whoever else tries. The reader waits on a
// second descriptor of the same socket, so only the shutdown can wake it.
TEST(SocketUtil, CloseOnceWakesABlockedReceiveAndClosesOnlyOnce)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int watched = ::dup(pair[0]);
    std::atomic<int> shared{pair[0]};

    std::atomic<ssize_t> received{99};
    std::atomic<bool> woken{false};
    std::thread reader([&] {
        char byte;
        received = ::recv(watched, &byte, 1, 0);
        woken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread racer([&] { platform::closeSocketOnce(shared); });
    platform::closeSocketOnce(shared);
    racer.join();
    for (int i = 0; i < 500 && !woken; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(woken.load()) << "closing alone does not wake the reader";
    if (!woken)
        ::shutdown(pair[1], SHUT_RDWR); // let the reader go so the test can end
    reader.join();
    EXPECT_EQ(received.load(), 0);
    EXPECT_EQ(shared.load(), -1);
    EXPECT_FALSE(isOpenDescriptor(pair[0]));

    // The number is free again; a late closer must not close whatever reuses it.
    const int reused = ::dup(pair[1]);
    platform::closeSocketOnce(shared);
    EXPECT_TRUE(isOpenDescriptor(reused));
    ::close(reused);
    ::close(watched);
    ::close(pair[1]);
}

TEST(SocketUtil, KeepAliveAndTimeoutsAreSet)
{
    const int fd = platform::openTcpSocket();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(platform::enableKeepAlive(fd, 30, 5, 4));
    int value = 0;
    socklen_t length = sizeof value;
    ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, &length);
    EXPECT_EQ(value, 1);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &value, &length);
    EXPECT_EQ(value, 30);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &value, &length);
    EXPECT_EQ(value, 5);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &value, &length);
    EXPECT_EQ(value, 4);

    ASSERT_TRUE(platform::setReceiveTimeoutMs(fd, 5000));
    timeval tv{};
    length = sizeof tv;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &length);
    EXPECT_EQ(tv.tv_sec, 5);
    EXPECT_EQ(tv.tv_usec, 0);
    ::close(fd);
}

TEST(SocketUtil, ResolvesDottedTextAndNames)
{
    uint32_t address = 0;
    std::string why;
    char text[16];
    ASSERT_TRUE(platform::resolveIpv4("192.168.1.20", &address, &why));
    platform::formatIpv4(address, text);
    EXPECT_STREQ(text, "192.168.1.20");
    ASSERT_TRUE(platform::resolveIpv4("localhost", &address, &why));
    platform::formatIpv4(address, text);
    EXPECT_STREQ(text, "127.0.0.1");
}

} // namespace
