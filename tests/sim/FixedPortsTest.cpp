// The default ports, as the client expects them.

#include <gtest/gtest.h>

#include "SimTestClient.h"
#include "sim/CameraSim.h"

using namespace simtest;

// The fixed ports are bound directly, so this test fails if anything else already holds 18001 or
// 18002.
TEST(FixedPorts, DefaultsAre18001And18002)
{
    SimOptions options;
    // The log sink discards every line.
    options.logSink = [](const std::string&) {};
    CameraSim sim(options);
    ASSERT_TRUE(sim.start());
    EXPECT_EQ(sim.controlPort(), 18001);
    EXPECT_EQ(sim.videoPort(), 18002);

    Socket control = connectTo(18001);
    PacketStream controlStream;
    Json::Value get;
    get["method"] = "get_configure_upload";
    ASSERT_TRUE(sendJson(control, get));
    EXPECT_EQ(controlStream.nextJson(control, 3000)["code"], 0);

    Socket video = connectTo(18002);
    Json::Value play;
    play["method"] = "play_jpeg_video";
    ASSERT_TRUE(sendJson(video, play));
    PacketStream videoStream;
    std::vector<uint8_t> payload;
    const Json::Value frame = videoStream.nextJson(video, 3000, &payload);
    // With a rate of 2 each side is halved, so the expected 1024×768 frame comes from a 2048×1536
    // full image. The JPEG is probed from the start of the payload.
    EXPECT_EQ(frame["image"]["zoomout_rate"], 2); // "1/4" by default
    const JpegInfo info = probeJpeg(payload.data(), frame["image"]["bytes"].asUInt());
    EXPECT_EQ(info.width, 1024);
    EXPECT_EQ(info.height, 768);
}
