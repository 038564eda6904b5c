// The video client against the in-process camera simulator on the fixed video port.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "config/CameraCommands.h"
#include "liveview/CameraView.h"
#include "liveview/VideoClient.h"
#include "runtime/HThread.h"
#include "runtime/RunState.h"
#include "sim/CameraSim.h"
#include "support/ScratchDir.h"
#include "support/WaitUntil.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class VideoStream : public testing::Test {
protected:
    void SetUp() override
    {
        g_quit = 0;
        setCameraIp("127.0.0.1");
        Json::Value target;
        target["type"] = 1;
        target["roi"]["right"] = 20;
        target["roi"]["bottom"] = 20;
        g_tpdConfig = Json::Value();
        g_tpdConfig["targets"].append(target);
        g_tpdConfig["targets"].append(target);

        view.CreateViewWindow(nullptr, QRect(0, 0, 320, 240));
        state.cameraView = &view;
        g_mainFrame = &state;

        SimOptions options;
        options.controlPort = 0;
        options.videoPort = VIDEO_PORT_UNDER_TEST;
        options.width = 640;
        options.height = 480;
        options.fps = 10;
        options.targets = 0;
        options.logSink = [](const std::string&) {};
        sim = std::make_unique<CameraSim>(options);
        ASSERT_TRUE(sim->start()) << "the simulator could not bind port " << VIDEO_PORT_UNDER_TEST
                                  << " (another process holds it?)";
        thread.Start();
    }

    void TearDown() override
    {
        g_quit = 1;
        if (sim)
            sim->stop(); // wakes the receive at once
        thread.Stop();
        g_quit = 0;
        g_mainFrame = nullptr;
        view.DestroyViewWindow();
        g_tpdConfig = Json::Value();
    }

    qint64 pictureKey() const { return view.surface()->latest().cacheKey(); }

    // True once a picture other than the one of key has been drawn.
    bool newPicture(qint64 key, std::chrono::milliseconds timeout = 10s)
    {
        return testsupport::waitUntil([&] { return pictureKey() != key; }, int(timeout.count()));
    }

    static constexpr uint16_t VIDEO_PORT_UNDER_TEST = 18002;

    MainFrameState state;
    CameraView view;
    std::unique_ptr<CameraSim> sim;
    HThread thread{"tcp video client thread", VideoClientProc};

private:
    // The working directory of each case, so nothing it writes lands in the build tree.
    testsupport::ScratchWorkingDir m_scratch{"liveview-stream"};
};

TEST_F(VideoStream, FramesArriveAndTheViewShowsThem)
{
    ASSERT_TRUE(newPicture(0));
    EXPECT_EQ(sim->requestCount("play_jpeg_video"), 1);
    // Frames come reduced by the camera's zoom-out factor.
    const uint32_t zoomOut = view.m_zoomOut.load();
    ASSERT_GE(zoomOut, 1u);
    // The video thread's own size fields are its alone; the view publishes what it drew.
    EXPECT_EQ(view.m_drawnFrameWidth.load() * int32_t(zoomOut), 640);
    EXPECT_EQ(view.m_drawnFrameHeight.load() * int32_t(zoomOut), 480);
    {
        HLockGuard guard(view);
        EXPECT_EQ(view.m_targetCount, 2); // loaded from g_tpdConfig with the first frame
    }
    const QImage picture = view.surface()->latest();
    ASSERT_EQ(picture.size(), QSize(320, 240));
    int lit = 0;
    for (int y = 0; y < 240; y += 4)
        for (int x = 0; x < 320; x += 4)
            lit += (picture.pixel(x, y) & 0xffffffu) != 0;
    EXPECT_GT(lit, 320 * 240 / 16 / 2); // the scene, not a black window

    // Hidden live view: frames keep coming but nothing is drawn.
    state.viewFlags = VIEW_CHART;
    std::this_thread::sleep_for(300ms);
    const qint64 hidden = pictureKey();
    const uint64_t sent = sim->stats().framesSent;
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(pictureKey(), hidden);
    EXPECT_GT(sim->stats().framesSent, sent);
    state.viewFlags = VIEW_VIDEO | VIEW_CHART;
    EXPECT_TRUE(newPicture(hidden));
}

TEST_F(VideoStream, SilentCameraIsDroppedAfterFiveSecondsAndReconnected)
{
    ASSERT_TRUE(newPicture(0));
    const uint64_t connections = sim->stats().videoConnections;
    ASSERT_TRUE(sim->setFault("silent", true));
    const auto silentFrom = Clock::now();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return sim->stats().videoConnections > connections; }, 12000));
    const auto dropped = Clock::now() - silentFrom;
    EXPECT_GE(dropped, 4500ms);
    EXPECT_LE(dropped, 8000ms);
    // A new connection starts with a new request.
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return sim->requestCount("play_jpeg_video") == 2; }, 2000));
    sim->setFault("silent", false);
    EXPECT_TRUE(newPicture(pictureKey()));
}

TEST_F(VideoStream, EveryBrokenFrameFaultIsSurvived)
{
    ASSERT_TRUE(newPicture(0));
    for (const char* fault : {"bad-json", "image-past-payload", "ack-other-method", "nonzero-code",
                              "video-truncated", "video-corrupt", "video-grey", "video-huge",
                              "garbage-between-packets", "close-mid-packet", "oversize-packet"}) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(sim->setFault(fault, true));
        std::this_thread::sleep_for(700ms);
        ASSERT_TRUE(sim->setFault(fault, false));
        const qint64 key = pictureKey();
        EXPECT_TRUE(newPicture(key)) << "no frame shown after the fault";
    }
    // The unparsable text of the last bad frame was kept.
    EXPECT_TRUE(std::filesystem::exists("video.json"));
}

TEST_F(VideoStream, GreyFramesAreShownInGrey)
{
    ASSERT_TRUE(newPicture(0));
    ASSERT_TRUE(sim->setFault("video-grey", true));
    std::this_thread::sleep_for(300ms); // frames already on their way may still be in colour
    ASSERT_TRUE(newPicture(pictureKey()));
    const QImage picture = view.surface()->latest();
    for (QPoint p : {QPoint(160, 120), QPoint(100, 200), QPoint(250, 60)}) {
        const QRgb c = picture.pixel(p);
        EXPECT_EQ(qRed(c), qGreen(c));
        EXPECT_EQ(qGreen(c), qBlue(c));
    }
}

} // namespace
