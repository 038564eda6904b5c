// Replies go out on the record server thread while the run loop may close g_recordSocket from
// its own: a reply must reach the connection it answers, or nothing.

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "link/Replies.h"
#include "platform/net/SocketUtil.h"
#include "records/RecordServer.h"

namespace {

// Bytes waiting on fd, read without blocking; -1 when the read failed otherwise.
ssize_t drain(int fd)
{
    ssize_t total = 0;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            total += n;
            continue;
        }
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK)
            return total;
        return -1;
    }
}

// Each round closes the connection while a reply thread is sending on it, then at once opens
// new sockets that the kernel gives the lowest free numbers, the closed one among them. None
// of them may receive a reply meant for the closed connection.
TEST(ReplyCloseRace, CloseDuringRepliesNeverSendsToAReusedNumber)
{
    constexpr int ROUNDS = 200;
    for (int round = 0; round < ROUNDS; ++round) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        const int camera = pair[1];
        g_recordSocket.store(pair[0]);

        std::atomic<bool> sending{false};
        std::thread replies([&] {
            for (int i = 0; g_recordSocket.load() >= 0; ++i) {
                if (i % 2)
                    SendHeartbeatReply(&g_recordSocket);
                else
                    SendAckReply(&g_recordSocket, "record");
                sending.store(true);
            }
        });
        while (!sending.load())
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(50 * (round % 7)));
        platform::closeSocketOnce(g_recordSocket);

        std::vector<int> newcomers;
        for (int i = 0; i < 2; ++i) {
            int other[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, other), 0);
            newcomers.push_back(other[0]);
            newcomers.push_back(other[1]);
        }
        replies.join();
        for (const int fd : newcomers) {
            EXPECT_EQ(drain(fd), 0) << "a reply reached a socket that reused the number " << fd;
            ::close(fd);
        }
        EXPECT_EQ(g_recordSocket.load(), -1);
        ::close(camera);
        if (HasFailure())
            return;
    }
}

// A reply that is sending while the connection is closed either went out whole or failed;
// the descriptor is closed once the reply has let go of it.
TEST(ReplyCloseRace, DescriptorIsClosedAfterTheHoldEnds)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::atomic<int> shared{pair[0]};
    {
        const platform::SocketHold hold(shared);
        ASSERT_EQ(hold.fd(), pair[0]);
        platform::closeSocketOnce(shared);
        EXPECT_EQ(shared.load(), -1);
        EXPECT_NE(::fcntl(pair[0], F_GETFD), -1) << "closed under a hold";
        char byte = 0;
        EXPECT_LT(::send(hold.fd(), &byte, 1, MSG_NOSIGNAL), 0) << "the connection is shut down";
    }
    EXPECT_EQ(::fcntl(pair[0], F_GETFD), -1) << "the hold's end closes it";
    ::close(pair[1]);
}

} // namespace
