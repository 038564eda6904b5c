/*
 * Checks the replies sent back over the record connection. Each test builds a connected Unix
 * stream socket pair, passes the record end to SendHeartbeatReply or SendAckReply by pointer, and
 * reads the styled JSON packet from the camera end. The reply functions hold the descriptor
 * through a std::atomic<int>, which they set to -1 when a send fails, so the fixture closes only
 * ends still at or above zero.
 */
#include "link/Replies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>

#include <json/json.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "LinkTestSupport.h"
#include "platform/Clock.h"

namespace {

using namespace linktest;

// The record connection's two ends; replies go out on `record`, the camera reads `camera`.
class RepliesTest : public ::testing::Test {
protected:
    // A socket pair takes the place of an accepted connection; if it cannot be made, the test body
    // does not run.
    void SetUp() override
    {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        record = pair[0];
        camera = pair[1];
    }
    void TearDown() override
    {
        // The heartbeat test installs a fixed clock; resetting it here keeps that clock out of
        // later tests.
        platform::resetLocalTimeSource();
        // A failed send has already closed and cleared record, so closing it again is skipped.
        if (record.load() >= 0)
            ::close(record.load());
        if (camera >= 0)
            ::close(camera);
    }

    std::atomic<int> record{-1};
    int camera = -1;
};

TEST_F(RepliesTest, HeartbeatReplyIsStyledAndCarriesTheLocalTime)
{
    // As the expected text shows, the fields run from year to millisecond, and 6 ms is padded to
    // "006".
    platform::setLocalTimeSource([] { return platform::LocalTime{2024, 1, 2, 3, 4, 5, 6}; });
    SendHeartbeatReply(&record);
    EXPECT_EQ(receivePacketJson(camera), "{\n"
                                         "   \"code\" : 0,\n"
                                         "   \"method\" : \"heartbeat\",\n"
                                         "   \"msg\" : \"successed\",\n"
                                         "   \"synctime\" : 1,\n"
                                         "   \"time\" : \"2024-01-02 03:04:05.006\"\n"
                                         "}\n");
    // A successful send leaves the connection open.
    EXPECT_GE(record.load(), 0);
}

TEST_F(RepliesTest, HeartbeatTimeFromTheSystemClockHasTwentyThreeCharacters)
{
    SendHeartbeatReply(&record);
    Json::Value reply;
    ASSERT_TRUE(Json::Reader().parse(receivePacketJson(camera), reply));
    EXPECT_EQ(reply["synctime"], 1);
    const std::string time = reply["time"].asString();
    ASSERT_EQ(time.size(), 23u) << time;
    for (size_t i = 0; i < time.size(); ++i) {
        // In a time such as "2024-01-02 03:04:05.006", indexes 4 and 7 hold '-', 10 a space, 13
        // and 16 ':', 19 '.', and every other index a digit.
        const char expected = i == 4 || i == 7     ? '-'
                              : i == 10            ? ' '
                              : i == 13 || i == 16 ? ':'
                              : i == 19            ? '.'
                                                   : '0';
        if (expected == '0')
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(time[i]))) << time;
        else
            EXPECT_EQ(time[i], expected) << time;
    }
}

TEST_F(RepliesTest, AckEchoesTheMethod)
{
    SendAckReply(&record, "record");
    EXPECT_EQ(receivePacketJson(camera),
              "{\n   \"code\" : 0,\n   \"method\" : \"record\",\n   \"msg\" : \"successed\"\n}\n");
}

// The camera has gone: the send fails without SIGPIPE, the connection is closed and marked.
TEST_F(RepliesTest, FailedSendClosesTheConnectionOnce)
{
    ::close(camera);
    // Marked closed so TearDown does not close it a second time.
    camera = -1;
    const int fd = record.load();
    SendAckReply(&record, "record");
    EXPECT_EQ(record.load(), -1);
    // fcntl fails on a closed descriptor, which shows the reply really closed it rather than only
    // clearing the atomic.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor is closed";
    SendHeartbeatReply(&record); // nothing left to close
    EXPECT_EQ(record.load(), -1);
}

} // namespace
