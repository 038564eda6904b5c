// The scene, its measurement, the JPEG encoding and the JSON the camera writes.

#include <algorithm>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "SimTestClient.h"
#include "sim/ClockText.h"
#include "sim/ControlStore.h"
#include "sim/JpegEncoder.h"
#include "sim/JsonRead.h"
#include "sim/Packets.h"
#include "sim/Scene.h"

using namespace camsim;

namespace {

// Parses the JSON target list that ControlStore builds for a picture size and count, so each test
// starts from the same default targets the camera would use.
std::vector<TargetSpec> defaultSpecs(int width, int height, int count)
{
    return parseTargets(ControlStore::defaultTargets(width, height, count));
}

TEST(Scene, ResolutionTextsGiveTheReductionFactor)
{
    // Only exact texts map to a factor above 1: "1/4" gives 2 and "1/16" gives 4, the side
    // reduction for that area fraction. Empty text, an unlisted fraction and text with a trailing
    // space all fall back to 1.
    const std::pair<const char*, int> cases[] = {{"1/1", 1}, {"1/4", 2}, {"1/16", 4},
                                                 {"", 1},    {"1/8", 1}, {"1/4 ", 1}};
    for (const auto& [text, factor] : cases)
        EXPECT_EQ(zoomFactorFor(text), factor) << '"' << text << '"';
}

TEST(Scene, RenderedFramesEncodeToTheReducedSize)
{
    Scene scene(2048, 1536);
    scene.setTargets(defaultSpecs(2048, 1536, 4));
    // Each factor divides both sides, so factor 4 must give a 512 by 384 frame. The probe confirms
    // that the encoded JPEG really decodes to that size with three colour components.
    for (const int factor : {1, 2, 4}) {
        SCOPED_TRACE(factor);
        Image image;
        scene.render(1.0, factor, image);
        ASSERT_EQ(image.width, 2048 / factor);
        ASSERT_EQ(image.height, 1536 / factor);
        std::vector<uint8_t> jpeg;
        ASSERT_TRUE(encodeJpeg(image, 90, jpeg));
        const simtest::JpegInfo info = simtest::probeJpeg(jpeg.data(), jpeg.size());
        EXPECT_TRUE(info.decoded);
        EXPECT_EQ(info.width, 2048 / factor);
        EXPECT_EQ(info.height, 1536 / factor);
        EXPECT_EQ(info.components, 3);
    }
    Image image;
    scene.render(1.0, 2, image);
    std::vector<uint8_t> grey;
    // The same frame turned grey must encode as a single-component JPEG.
    ASSERT_TRUE(encodeJpeg(toGrey(image), 80, grey));
    EXPECT_EQ(simtest::probeJpeg(grey.data(), grey.size()).components, 1);
}

// A step moves one target's x reading from its time on, and nothing else.
TEST(Scene, StepDisplacesOneTargetFromItsTimeOn)
{
    Scene scene(800, 600);
    scene.setTargets(defaultSpecs(800, 600, 3));
    Scene stepped(800, 600);
    stepped.setTargets(defaultSpecs(800, 600, 3));
    // Target 1 gets a step of -30.5 in x that starts at time 4.0.
    stepped.setStep(1, -30.5, 4.0);
    // These times bracket the step: 3.99 is just before it, and 4.0 falls exactly on it, which
    // counts as stepped because the expectation uses t >= 4.0.
    for (const double t : {0.0, 3.99, 4.0, 9.0}) {
        SCOPED_TRACE(t);
        const std::vector<TargetReading> plain = scene.measure(t, false);
        const std::vector<TargetReading> moved = stepped.measure(t, false);
        ASSERT_EQ(moved.size(), 3u);
        for (size_t i = 0; i < moved.size(); ++i) {
            // The stepped scene must equal the plain scene exactly except for the added step on
            // target 1, so the step adds to the drift rather than replacing it.
            const double expected = plain[i].offsetX + (i == 1 && t >= 4.0 ? -30.5 : 0.0);
            EXPECT_DOUBLE_EQ(moved[i].offsetX, expected) << i;
            EXPECT_DOUBLE_EQ(moved[i].offsetY, plain[i].offsetY) << i;
        }
    }
}

TEST(Scene, TargetsAreDrawnWhereTheyAreMeasured)
{
    Scene scene(800, 600);
    scene.setTargets(defaultSpecs(800, 600, 2)); // type 0, then type 1
    Image image;
    scene.render(3.0, 1, image);
    const std::vector<TargetReading> readings = scene.measure(3.0, false);
    ASSERT_EQ(readings.size(), 2u);
    // Reads the first byte of an interleaved three-byte pixel, stored row by row, at truncated
    // coordinates. It is enough for the grey targets drawn here.
    auto grey = [&](double x, double y) {
        return image.pixels[(static_cast<size_t>(y) * image.width + static_cast<size_t>(x)) * 3];
    };
    // A black dot has a dark centre on a bright plate; a ring a bright band around a dark centre.
    const TargetReading& dot = readings[0];
    EXPECT_LT(grey(dot.x, dot.y), 60);
    // A point three quarters of d right of the dot's centre must already be on the bright plate.
    EXPECT_GT(grey(dot.x + dot.d * 0.75, dot.y), 200);
    const TargetReading& ring = readings[1];
    EXPECT_LT(grey(ring.x, ring.y), 80);
    // For the ring, 0.4 d from the centre must land on its bright band.
    EXPECT_GT(grey(ring.x + ring.d * 0.4, ring.y), 200);
}

TEST(Scene, TargetsDriftSlowlyEachWithItsOwnPhase)
{
    Scene scene(2048, 1536);
    scene.setTargets(defaultSpecs(2048, 1536, 4));
    double minX = 1e9, maxX = -1e9;
    std::set<long> firstOffsets;
    // 240 samples half a second apart cover two minutes of drift for every target.
    for (int step = 0; step < 240; ++step) {
        const std::vector<TargetReading> r = scene.measure(step * 0.5, false);
        ASSERT_EQ(r.size(), 4u);
        for (const TargetReading& t : r) {
            ASSERT_EQ(t.retcode, RET_MEASURED);
            // The drift stays inside a small box, and the best estimate stays within 0.021 of the
            // raw x offset.
            EXPECT_LE(std::fabs(t.offsetX), 0.35);
            EXPECT_LE(std::fabs(t.offsetY), 0.25);
            EXPECT_LE(std::fabs(t.offsetX - t.bestX), 0.021);
        }
        minX = std::min(minX, r[0].offsetX);
        maxX = std::max(maxX, r[0].offsetX);
        if (step == 0) {
            for (const TargetReading& t : r)
                firstOffsets.insert(std::lround(t.bestX * 1000));
        }
    }
    EXPECT_GT(maxX - minX, 0.4); // a full swing of a few tenths of a millimetre
    EXPECT_EQ(firstOffsets.size(), 4u);
}

TEST(Scene, PixelsConvertToMillimetresByTheTargetScale)
{
    Scene scene(2048, 1536);
    std::vector<TargetSpec> targetSpecs = defaultSpecs(2048, 1536, 1);
    targetSpecs[0].targetMm = 50; // 2 pixels per... target_pixels / target_mm pixels per mm
    // With 100 pixels over 50 mm, the scale is 2 pixels per millimetre. A reading's pixel distance
    // from the region centre must then be twice its x offset, at any time.
    targetSpecs[0].targetPixels = 100;
    scene.setTargets(targetSpecs, true);
    const double restX = (targetSpecs[0].roi.left + targetSpecs[0].roi.right) / 2.0;
    for (const double t : {0.0, 7.0, 19.0}) {
        const TargetReading r = scene.measure(t, false)[0];
        EXPECT_NEAR(r.x - restX, r.offsetX * 2.0, 1e-6);
    }
    const TargetReading down = scene.measure(5.0, false)[0];
    // Flipping measure's second argument must negate the y offset at the same time, with the size
    // unchanged.
    const TargetReading up = scene.measure(5.0, true)[0];
    EXPECT_DOUBLE_EQ(up.offsetY, -down.offsetY);
}

TEST(Scene, ATargetWhoseRegionMovesAwayIsLost)
{
    Scene scene(2048, 1536);
    std::vector<TargetSpec> targetSpecs = defaultSpecs(2048, 1536, 3);
    scene.setTargets(targetSpecs);
    // Moving target 1's region 400 pixels to the right leaves its circle outside the region, while
    // its neighbours are still measured.
    targetSpecs[1].roi.left += 400;
    targetSpecs[1].roi.right += 400;
    scene.setTargets(targetSpecs);
    std::vector<TargetReading> r = scene.measure(2.0, false);
    EXPECT_EQ(r[0].retcode, RET_MEASURED);
    EXPECT_EQ(r[1].retcode, RET_OUTSIDE_REGION);
    EXPECT_EQ(r[2].retcode, RET_MEASURED);

    // Deleting the first target shifts the list; the others are still found where they are.
    targetSpecs.erase(targetSpecs.begin());
    // After the erase, index 0 is the old target 1, so moving its region back by 400 pixels must
    // find it again. Targets are matched to their regions, not to list positions.
    targetSpecs[0].roi.left -= 400;
    targetSpecs[0].roi.right -= 400;
    scene.setTargets(targetSpecs);
    r = scene.measure(2.0, false);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].retcode, RET_MEASURED);
    EXPECT_EQ(r[1].retcode, RET_MEASURED);

    // A region that only cuts the circle loses it; bad scale parameters lose it too.
    targetSpecs[0].roi.right = static_cast<int>(r[0].x);
    // A zero target size in millimetres gives a separate bad-parameters code rather than a lost
    // target.
    targetSpecs[1].targetMm = 0;
    scene.setTargets(targetSpecs);
    r = scene.measure(2.0, false);
    EXPECT_EQ(r[0].retcode, RET_OUTSIDE_REGION);
    EXPECT_EQ(r[1].retcode, RET_BAD_PARAMETERS);
}

TEST(Scene, TargetListsFromOutsideNeverThrow)
{
    const Json::Value list = simtest::parse(
        R"([{"type": "x", "target_mm": 1e300, "target_pixels": -5, "roi": [1, 2]},
            7, null, {"roi": {"left": true, "right": 99.9}}])");
    // Every element becomes a spec, even the number and the null. Defaults fill what is missing or
    // of the wrong type: a text type becomes 0, and the huge size still comes out positive.
    const std::vector<TargetSpec> targetSpecs = parseTargets(list);
    ASSERT_EQ(targetSpecs.size(), 4u);
    EXPECT_EQ(targetSpecs[0].type, 0);
    EXPECT_GT(targetSpecs[0].targetMm, 0);
    // A fractional right edge is truncated to 99, and a boolean left edge falls back to 0.
    EXPECT_EQ(targetSpecs[3].roi.right, 99);
    EXPECT_EQ(targetSpecs[3].roi.left, 0);
    // A root that is not an array yields no targets at all.
    EXPECT_TRUE(parseTargets(Json::Value("targets")).empty());

    Json::Value many(Json::arrayValue);
    for (int i = 0; i < 60; ++i)
        many.append(Json::Value(Json::objectValue));
    // Sixty empty objects are cut down to MAX_SCENE_TARGETS entries.
    EXPECT_EQ(parseTargets(many).size(), static_cast<size_t>(MAX_SCENE_TARGETS));

    Scene scene(320, 240);
    scene.setTargets(targetSpecs);
    Image image;
    scene.render(0.5, 4, image); // regions off the picture, huge and negative sizes: clipped
    // Rendering these malformed targets must still produce the reduced frame, 320 / 4 = 80 pixels
    // wide.
    EXPECT_EQ(image.width, 80);
}

TEST(RecordJson, MeasurementAndFoundTargetShapes)
{
    Scene scene(2048, 1536);
    std::vector<TargetSpec> targetSpecs = defaultSpecs(2048, 1536, 2);
    // A 10 by 10 region in the corner cannot hold the second circle, so its Retcode must be
    // nonzero.
    targetSpecs[1].roi = {0, 0, 10, 10};
    scene.setTargets(targetSpecs, true);
    const std::vector<TargetReading> readings = scene.measure(4.0, false);
    // The image reference supplies an offset of 0 and a length of 1234 bytes, which must come back
    // unchanged in full_images.
    ImageRef image{0, 1234, 2048, 1536};

    const Json::Value m =
        recordJson(TRGSRC_MEASUREMENT, "2021-03-04 05:06:07.089", 1, readings, {image});
    EXPECT_EQ(m["method"].asString(), "record");
    EXPECT_EQ(m["trgsrc"], 14);
    ASSERT_EQ(m["targets"].size(), 2u);
    const Json::Value& t = m["targets"][0];
    for (const char* k : {"left", "top", "right", "bottom"})
        EXPECT_TRUE(t["rectangle"][k].isInt()) << k;
    for (const char* k : {"x", "y", "d", "s"})
        EXPECT_TRUE(t["circ"][k].isNumeric()) << k;
    for (const char* k : {"offset", "offset_best"}) {
        EXPECT_TRUE(t[k]["x"].isNumeric()) << k;
        EXPECT_TRUE(t[k]["y"].isNumeric()) << k;
    }
    EXPECT_EQ(t["Retcode"], 0);
    // The circle's x must lie right of the rectangle's left edge, so the rectangle encloses the
    // measured circle.
    EXPECT_LT(t["rectangle"]["left"].asInt(), t["circ"]["x"].asDouble());
    EXPECT_NE(m["targets"][1]["Retcode"].asInt(), 0);
    ASSERT_EQ(m["full_images"].size(), 1u);
    EXPECT_EQ(m["full_images"][0]["offset"].asUInt(), 0u);
    EXPECT_EQ(m["full_images"][0]["bytes"].asUInt(), 1234u);

    const Json::Value found =
        recordJson(TRGSRC_FOUND, "2021-03-04 05:06:07.090", 2, readings, {image});
    EXPECT_EQ(found["trgsrc"], 13);
    EXPECT_TRUE(found["targets"][0].isMember("rectangle"));
    EXPECT_TRUE(found["targets"][0].isMember("circ"));
    EXPECT_FALSE(found["targets"][0].isMember("offset"));
}

TEST(RecordJson, PaddedImagesStayValidJpegsOfAtLeastTheAskedSize)
{
    Scene scene(320, 240);
    scene.setTargets(defaultSpecs(320, 240, 2));
    Image image;
    scene.render(1.0, 1, image);
    std::vector<uint8_t> plain;
    ASSERT_TRUE(encodeJpeg(image, 85, plain));
    const size_t n = plain.size();
    // At or below the size; short of one empty segment; one empty segment; one full segment;
    // full segments and a remainder shorter than an empty one; a megabyte.
    for (const size_t minimum :
         {size_t{0}, n - 1, n, n + 1, n + 3, n + 4, n + 65537, n + 3 * 65537 + 2, n + 1048576}) {
        SCOPED_TRACE(minimum - n);
        std::vector<uint8_t> jpeg = plain;
        ASSERT_TRUE(padJpeg(jpeg, minimum));
        EXPECT_GE(jpeg.size(), minimum);
        // Padding may overshoot the requested size by at most 3 bytes. For example, a request of n
        // + 1 can only be met by one empty segment, giving n + 4.
        EXPECT_LT(jpeg.size(), std::max(minimum, n) + 4);
        // Requests at or below the plain size leave the bytes untouched.
        if (minimum <= n) {
            EXPECT_EQ(jpeg, plain);
            continue;
        }
        EXPECT_EQ(jpeg[2], 0xff);
        EXPECT_EQ(jpeg[3], 0xfe); // a comment right after the start of image
        // Everything after the start-of-image marker must follow the padding unchanged at the end
        // of the file.
        EXPECT_TRUE(std::equal(plain.begin() + 2, plain.end(), jpeg.end() - (n - 2)));
        const simtest::JpegInfo info = simtest::probeJpeg(jpeg.data(), jpeg.size());
        EXPECT_TRUE(info.decoded);
        EXPECT_EQ(info.width, 320);
        EXPECT_EQ(info.height, 240);
    }
    std::vector<uint8_t> notJpeg = {0x89, 'P', 'N', 'G'};
    // Data that does not start like a JPEG is refused and left at its original 4 bytes.
    EXPECT_FALSE(padJpeg(notJpeg, 100));
    EXPECT_EQ(notJpeg.size(), 4u);
}

TEST(RecordJson, ImageFileNamesAreTheClientsNames)
{
    // Dashes, the space and colons become dots and ".jpg" is appended. A nonzero index adds
    // "_index" before the extension, and text without those characters passes through unchanged.
    EXPECT_EQ(recordImageFileName("2021-03-04 05:06:07.089", 0), "2021.03.04.05.06.07.089.jpg");
    EXPECT_EQ(recordImageFileName("2021-03-04 05:06:07.089", 2), "2021.03.04.05.06.07.089_2.jpg");
    EXPECT_EQ(recordImageFileName("plain", 0), "plain.jpg");
}

TEST(ClockTextTest, RecordTimesAreUniqueClockTexts)
{
    UniqueClock clock;
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        // Two hundred quick calls must each give a well-formed clock text, and no two may be
        // equal.
        const std::string t = clock.next();
        EXPECT_TRUE(isClockText(t)) << t;
        EXPECT_TRUE(seen.insert(t).second) << t;
    }
    // Rejected forms: two-digit and four-digit fractions, a T separator, a path, and a letter O in
    // place of a zero.
    for (const char* bad : {"2021-03-04 05:06:07.08", "2021-03-04T05:06:07.089", "../x",
                            "2021-03-04 05:06:07.0890", "2021-O3-04 05:06:07.089"})
        EXPECT_FALSE(isClockText(bad)) << bad;
}

TEST(Replies, HeartbeatRepliesAndAcksAreChecked)
{
    // A heartbeat reply is accepted only with a numeric code of 0, a nonzero synctime, a
    // zero-padded time and the heartbeat method. A JSON array is rejected too.
    const std::pair<const char*, bool> heartbeats[] = {
        {R"({"method":"heartbeat","code":0,"msg":"successed","synctime":1,"time":"2021-03-04 05:06:07.089"})",
         true},
        {R"({"method":"heartbeat","code":0,"synctime":0,"time":"2021-03-04 05:06:07.089"})", false},
        {R"({"method":"heartbeat","code":"0","synctime":1,"time":"2021-03-04 05:06:07.089"})",
         false},
        {R"({"method":"heartbeat","code":0,"synctime":1,"time":"2021-3-4 5:6:7.89"})", false},
        {R"({"method":"record","code":0,"synctime":1,"time":"2021-03-04 05:06:07.089"})", false},
        {R"([1,2])", false}};
    for (const auto& [text, valid] : heartbeats)
        EXPECT_EQ(isHeartbeatReply(simtest::parse(text)), valid) << text;

    // An acknowledgement needs the record method, a code of 0 and a msg field.
    const std::pair<const char*, bool> acks[] = {
        {R"({"method":"record","code":0,"msg":"successed"})", true},
        {R"({"method":"record","code":1,"msg":"successed"})", false},
        {R"({"method":"record","code":0})", false},
        {R"({"method":"heartbeat","code":0,"msg":"successed"})", false}};
    for (const auto& [text, valid] : acks)
        EXPECT_EQ(isRecordAck(simtest::parse(text)), valid) << text;
}

TEST(Packets, WireFaultsShapeThePacket)
{
    Json::Value json;
    json["method"] = "record";
    const std::vector<uint8_t> payload(100, 7);
    const std::vector<uint8_t> plain = buildPacket(json, payload.data(), payload.size());
    ASSERT_FALSE(plain.empty());
    // An unfaulted packet starts with the "ENV1" tag.
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + 4), "ENV1");

    PacketReader reader(4096, true);
    std::vector<ReceivedPacket> out;
    WireFaults garbage;
    garbage.garbage = true;
    const std::vector<uint8_t> noisy = buildPacket(json, payload.data(), payload.size(), garbage);
    EXPECT_NE(std::string(noisy.begin(), noisy.begin() + 4), "ENV1");
    // Junk placed before the tag must be skipped, so the reader still delivers one packet with the
    // original JSON and payload.
    reader.feed(noisy.data(), noisy.size(), out);
    ASSERT_EQ(out.size(), 1u); // the decoder finds the real packet behind the junk
    EXPECT_EQ(simtest::parse(out[0].json), json);
    EXPECT_EQ(out[0].payload, payload);

    WireFaults bad;
    bad.badJson = true;
    out.clear();
    const std::vector<uint8_t> broken = buildPacket(json, nullptr, 0, bad);
    reader.feed(broken.data(), broken.size(), out);
    ASSERT_EQ(out.size(), 1u);
    // A packet with a corrupted JSON part is still delivered as a packet, but its text no longer
    // parses and comes back as a null value.
    EXPECT_TRUE(simtest::parse(out[0].json).isNull());

    WireFaults big;
    // Asking for one byte more than CLIENT_RECORD_DECODER_BYTES makes the built packet larger than
    // that limit.
    big.minimumBytes = CLIENT_RECORD_DECODER_BYTES + 1;
    EXPECT_GT(buildPacket(json, payload.data(), payload.size(), big).size(),
              CLIENT_RECORD_DECODER_BYTES);
}

} // namespace
