/*
 * Hand-built packets go straight into OnVideoPacket, with no socket, and each case checks what the
 * camera view ends up holding: frame and decoded sizes, the zoom-out factor, the targets reloaded
 * from g_tpdConfig, the latest picture, and the video.json file written for text that does not
 * parse. The fixture hooks a CameraView with a window into g_mainFrame before every case and
 * unhooks it afterwards, so packets reach the view only through that global. Whether a new picture
 * was drawn is judged by comparing the latest picture's cache key before and after a delivery.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestJpeg.h"
#include "config/CameraCommands.h"
#include "liveview/CameraView.h"
#include "liveview/VideoClient.h"
#include "liveview/core/Targets.h"
#include "runtime/RunState.h"
#include "support/ScratchDir.h"

namespace {

constexpr uint32_t PAINTED = 0x3366cc; // colour of the good frame

// Every packet built here carries factor 2, so a view left at 2 after a rejected packet that says
// 4 shows the factor was not taken from it.
Json::Value frameJson(uint32_t offset, uint32_t bytes)
{
    return testjpeg::frameJson(offset, bytes, 2);
}

// Takes raw text, so cases can send JSON that does not parse or is not an object.
void deliver(const std::string& text, const std::vector<uint8_t>& payload)
{
    // The decoder counts the text's trailing NUL in its length.
    OnVideoPacket(text.c_str(), uint32_t(text.size() + 1), payload.data(), uint32_t(payload.size()),
                  nullptr);
}

void deliver(const Json::Value& json, const std::vector<uint8_t>& payload)
{
    deliver(json.toStyledString(), payload);
}

// With count 3 the entries have roi.left 0, 10 and 20, and a view that reloads its targets from
// this document ends up with 3.
Json::Value targetsDocument(int count)
{
    Json::Value doc;
    for (int i = 0; i < count; ++i) {
        Json::Value entry;
        entry["type"] = 0;
        entry["roi"]["left"] = 10 * i;
        doc["targets"].append(entry);
    }
    return doc;
}

// A camera view with a window, reachable through g_mainFrame, and a good frame packet whose
// JPEG sits 5 bytes into the payload.
class VideoPacket : public testing::Test {
protected:
    // g_tpdConfig is set before any delivery because the first frame loads its targets from it.
    // The 5 bytes of 0xee ahead of the JPEG mean the picture only comes out right if the decoder
    // honours the offset; offset 0 lands on those bytes instead.
    void SetUp() override
    {
        g_tpdConfig = targetsDocument(3);
        view.CreateViewWindow(nullptr, QRect(0, 0, 160, 120));
        state.cameraView = &view;
        g_mainFrame = &state;

        jpeg = testjpeg::solid(64, 48, {0x33, 0x66, 0xcc});
        payload.assign(5, 0xee);
        payload.insert(payload.end(), jpeg.begin(), jpeg.end());
        good = frameJson(5, uint32_t(jpeg.size()));
    }
    void TearDown() override
    {
        // Unhooks the global before the window goes, and empties the targets so the next case
        // starts from nothing.
        g_mainFrame = nullptr;
        view.DestroyViewWindow();
        g_tpdConfig = Json::Value();
    }

    // A null QImage has cache key 0, so 0 means nothing has been drawn yet.
    qint64 pictureKey() const { return view.surface()->latest().cacheKey(); }
    uint32_t pictureCentre() const
    {
        const QImage picture = view.surface()->latest();
        // (80, 60) is the centre of the 160x120 window; the mask drops the alpha byte so colours
        // compare as 0xRRGGBB.
        return picture.isNull() ? 0 : picture.pixel(80, 60) & 0xffffffu;
    }

    MainFrameState state;
    CameraView view;
    std::vector<uint8_t> jpeg;
    std::vector<uint8_t> payload;
    Json::Value good;

private:
    // The working directory of each case, so nothing it writes lands in the build tree.
    testsupport::ScratchWorkingDir m_scratch{"liveview-packet"};
};

TEST_F(VideoPacket, GoodFrameIsDecodedCopiedAndDrawn)
{
    deliver(good, payload);
    // The frame size is the JPEG's own, not the window's.
    EXPECT_EQ(view.m_frameWidth, 64);
    EXPECT_EQ(view.m_frameHeight, 48);
    EXPECT_EQ(view.m_zoomOut.load(), 2u);
    // The first frame always counts as a new zoom-out factor: targets come from g_tpdConfig.
    EXPECT_EQ(view.m_targetCount, 3);
    const uint32_t centre = pictureCentre();
    // JPEG is lossy, so each channel is allowed 4 off.
    EXPECT_NEAR(int(centre >> 16), 0x33, 4);
    EXPECT_NEAR(int((centre >> 8) & 0xff), 0x66, 4);
    EXPECT_NEAR(int(centre & 0xff), 0xcc, 4);
}

// The frame is decoded for the window's size of the moment: scaled down while the window is
// small, at full size again from the first frame after it grew.
TEST_F(VideoPacket, DecodedSizeFollowsTheWindow)
{
    jpeg = testjpeg::solid(640, 480, {0x33, 0x66, 0xcc});
    payload.assign(jpeg.begin(), jpeg.end());
    good = frameJson(0, uint32_t(jpeg.size()));
    struct Step {
        int windowW, windowH, decodedW;
    } steps[] = {{160, 120, 160}, {320, 200, 320}, {640, 480, 640}, {100, 100, 160}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.windowW << "x" << step.windowH);
        view.window()->resize(step.windowW, step.windowH);
        deliver(good, payload);
        EXPECT_EQ(view.m_decodedSize.width(), step.decodedW);
        // Whatever the decoding scale, the frame size stays the JPEG's 640x480.
        EXPECT_EQ(view.m_frameWidth, 640);
        EXPECT_EQ(view.m_frameHeight, 480);
        // The picture is drawn in the window's size however it was decoded.
        const QImage picture = view.surface()->latest();
        ASSERT_EQ(picture.width(), step.windowW);
        EXPECT_NEAR(qBlue(picture.pixel(step.windowW / 2, step.windowH / 2)), 0xcc, 4);
    }
}

TEST_F(VideoPacket, BrokenPacketsAreDroppedAndTheViewKeepsItsFrame)
{
    deliver(good, payload);
    const qint64 before = pictureKey();
    ASSERT_NE(before, 0);

    struct Case {
        const char* name;
        std::function<void(Json::Value&)> change;
        size_t payloadBytes; // how much of the payload the packet carries
    };
    // The "past the payload" case carries one byte less than the image's offset plus bytes needs.
    const size_t all = payload.size();
    const Case cases[] = {
        {"other method", [](Json::Value& j) { j["method"] = "get_configure_video"; }, all},
        {"non-zero code", [](Json::Value& j) { j["code"] = 3; }, all},
        {"code as text", [](Json::Value& j) { j["code"] = "0"; }, all},
        {"no msg", [](Json::Value& j) { j.removeMember("msg"); }, all},
        {"no offset", [](Json::Value& j) { j["image"].removeMember("offset"); }, all},
        {"offset as text", [](Json::Value& j) { j["image"]["offset"] = "5"; }, all},
        {"negative bytes", [](Json::Value& j) { j["image"]["bytes"] = -1; }, all},
        {"bytes null", [](Json::Value& j) { j["image"]["bytes"] = Json::Value(); }, all},
        {"image not an object", [](Json::Value& j) { j["image"] = 12; }, all},
        {"no time", [](Json::Value& j) { j.removeMember("time"); }, all},
        {"time as number", [](Json::Value& j) { j["time"] = 5; }, all},
        {"past the payload", [](Json::Value&) {}, all - 1},
        {"offset past the payload", [](Json::Value& j) { j["image"]["offset"] = 4294967295u; },
         all},
        {"bytes 0", [](Json::Value& j) { j["image"]["bytes"] = 0; }, all},
        {"not a JPEG", [](Json::Value& j) { j["image"]["offset"] = 0; }, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value json = good;
        // Set before each change, so any case that wrongly passed would leave the factor at 4.
        json["image"]["zoomout_rate"] = 4;
        c.change(json);
        // Only the first payloadBytes bytes are delivered, to cut the image short.
        const std::vector<uint8_t> carried(payload.begin(), payload.begin() + long(c.payloadBytes));
        deliver(json, carried);
        EXPECT_EQ(pictureKey(), before);
        EXPECT_EQ(view.m_zoomOut.load(), 2u);
    }
    // Valid JSON that is an array or a string, not an object, is dropped as well.
    deliver(std::string("[1, 2]"), payload);
    deliver(std::string("\"text\""), payload);
    EXPECT_EQ(pictureKey(), before);
}

TEST_F(VideoPacket, UnparsableJsonIsKeptInVideoJson)
{
    // The text breaks off after "code": and so cannot be parsed.
    const std::string text = "{\"method\": \"play_jpeg_video\", \"code\": ";
    deliver(text, payload);
    std::ifstream file("video.json", std::ios::binary);
    ASSERT_TRUE(file.good());
    const std::string kept((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // All of the packet's JSON bytes, its trailing NUL included.
    EXPECT_EQ(kept, text + std::string(1, '\0'));
    // No good frame came first in this case, so nothing may have been drawn.
    EXPECT_EQ(pictureKey(), 0);
}

// A name planted in the working directory never redirects the write: the link, the file it
// points at and a FIFO stay as they were.
TEST_F(VideoPacket, VideoJsonFollowsNoLinkAndWritesOnlyARegularFile)
{
    namespace fs = std::filesystem;
    // Reads a whole file as bytes; a missing file gives an empty string.
    auto contents = [](const char* path) {
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    };
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"link to a file",
         [] {
             std::ofstream("precious") << "keep me";
             // video.json points at precious; afterwards precious must still hold its text and
             // video.json must still be a link.
             fs::create_symlink("precious", "video.json");
         },
         [&] {
             EXPECT_EQ(contents("precious"), "keep me");
             EXPECT_TRUE(fs::is_symlink("video.json"));
         }},
        {"dangling link", [] { fs::create_symlink("created-elsewhere", "video.json"); },
         [] { EXPECT_FALSE(fs::exists("created-elsewhere")); }},
        {"FIFO without a reader", [] { ASSERT_EQ(::mkfifo("video.json", 0644), 0); },
         [] { EXPECT_TRUE(fs::is_fifo("video.json")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        // Unparsable text, so the view tries to keep it in video.json.
        deliver(std::string("{\"method\": "), payload);
        c.check();
        // Each case plants its name afresh, so leftovers are removed between them.
        fs::remove("video.json");
        fs::remove("precious");
    }
    // A regular file is replaced as before.
    std::ofstream("video.json") << "an older, longer text";
    deliver(std::string("{"), payload);
    // The whole file is exactly the new text and its NUL, so nothing of the longer older text is
    // left behind.
    EXPECT_EQ(contents("video.json"), std::string("{") + std::string(1, '\0'));
}

TEST_F(VideoPacket, ZoomOutFactorReloadsTargetsOnlyWhenItChanges)
{
    deliver(good, payload);
    ASSERT_EQ(view.m_targetCount, 3);
    view.AddTarget(TARGET_BLACK_DOT, 1, 1, 0.1f);
    // Same factor 2 again, so no reload: 3 loaded plus 1 added gives 4.
    deliver(good, payload); // same factor: the added target stays
    EXPECT_EQ(view.m_targetCount, 4);

    // Each case adds a target first; a new factor throws it away again with a reload.
    struct Case {
        const char* name;
        std::function<void(Json::Value&)> change;
        uint32_t zoomOut;
        int targets;
    } cases[] = {
        {"factor 3", [](Json::Value& j) { j["image"]["zoomout_rate"] = 3; }, 3, 3},
        {"missing: 1", [](Json::Value& j) { j["image"].removeMember("zoomout_rate"); }, 1, 3},
        {"text: 1", [](Json::Value& j) { j["image"]["zoomout_rate"] = "2"; }, 1, 4},
        {"zero counts as 1", [](Json::Value& j) { j["image"]["zoomout_rate"] = 0; }, 1, 5},
        {"factor 2", [](Json::Value& j) { j["image"]["zoomout_rate"] = 2.0; }, 2, 3},
    };
    // Traced from 4 targets at factor 2: 3 changes it (add to 5, reload to 3); missing gives 1, a
    // change (4, reload to 3); text "2" counts as 1, no change (add to 4, kept); 0 counts as 1, no
    // change (5); 2.0 gives 2, a change (6, reload to 3).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.AddTarget(TARGET_BLACK_DOT, 1, 1, 0.1f);
        Json::Value json = good;
        c.change(json);
        deliver(json, payload);
        EXPECT_EQ(view.m_zoomOut.load(), c.zoomOut);
        EXPECT_EQ(view.m_targetCount, c.targets);
    }
}

TEST_F(VideoPacket, HiddenLiveViewChecksButNeitherDecodesNorDraws)
{
    // Only the chart is shown: the packet is still checked, but the factor stays 0, the frame
    // width stays 1 and no picture appears.
    state.viewFlags = VIEW_CHART;
    deliver(good, payload);
    EXPECT_EQ(pictureKey(), 0);
    EXPECT_EQ(view.m_zoomOut.load(), 0u);
    EXPECT_EQ(view.m_frameWidth, 1);

    // With the video shown again, the same packet is drawn.
    state.viewFlags = VIEW_VIDEO | VIEW_CHART;
    deliver(good, payload);
    EXPECT_NE(pictureKey(), 0);
}

TEST_F(VideoPacket, WithoutWindowTheFactorIsTakenButNothingIsCopied)
{
    // Without a window the factor and the targets are still taken, yet no frame is copied, so the
    // width stays 1.
    view.DestroyViewWindow();
    deliver(good, payload);
    EXPECT_EQ(view.m_zoomOut.load(), 2u);
    EXPECT_EQ(view.m_targetCount, 3);
    EXPECT_EQ(view.m_frameWidth, 1);

    // With no main frame there is no view to reach; the case passes if the delivery simply
    // returns.
    state.cameraView = nullptr;
    g_mainFrame = nullptr;
    deliver(good, payload); // nothing to reach: returns quietly
}

} // namespace
