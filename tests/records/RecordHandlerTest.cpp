// OnRecordPacket called directly, as the decoder calls it, with packets built here. Replies
// go to one end of a socket pair and are decoded from the other.

#include "records/RecordHandler.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "RecordTestSupport.h"
#include "history/History.h"
#include "platform/Clock.h"
#include "platform/net/SocketUtil.h"
#include "records/RecordFiles.h"
#include "runtime/HLog.h"
#include "runtime/RunState.h"
#include "support/ScratchDir.h"

#include <sqlite3.h>

using namespace recordtest;
namespace fs = std::filesystem;

namespace {

// Fixture that calls the handler the way the decoder does: the handler gets a pointer to m_socket
// and writes its replies there, ReplyReader decodes them from m_peer, and m_views holds the
// camera, chart and frame state that each test inspects afterwards.
class RecordHandler : public ::testing::Test {
protected:
    void SetUp() override
    {
        int pair[2];
        // A stream pair, so replies arrive in order as one byte stream; SOCK_CLOEXEC keeps both
        // descriptors out of any child process.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        // m_socket is atomic because the handler closes it and stores -1 when a reply cannot be
        // sent, as ReplyThatCannotBeSentClosesTheConnection expects.
        m_socket.store(pair[0]);
        m_peer = pair[1];
        // The reader keeps what it has decoded, so each later call to replies() counts every reply
        // since this reader was made.
        m_reader = std::make_unique<ReplyReader>(m_peer);
        // State the handler must leave alone unless the record is for it.
        HLockGuard guard(m_views.camera);
        // A marker value: a test sees whether a record replaced the results by comparing against
        // this string.
        m_views.camera.m_results = Json::Value("old results");
        // One existing entry with only "type", so tests can tell whether a found-target record
        // merged into it (keeping "type") or left it alone (no "rectangle").
        m_views.camera.m_targetDoc["targets"][0]["type"] = 1;
    }

    void TearDown() override
    {
        // Goes through closeSocketOnce because the handler may already have closed this end and
        // set it to -1.
        platform::closeSocketOnce(m_socket);
        ::close(m_peer);
    }

    // An empty payload is passed as a null pointer with length 0, so the handler also sees that
    // form of its arguments.
    void handle(const std::string& text, const std::vector<uint8_t>& payload = {})
    {
        // The decoder delivers the JSON with its trailing NUL counted.
        OnRecordPacket(text.c_str(), static_cast<uint32_t>(text.size() + 1),
                       payload.empty() ? nullptr : payload.data(),
                       static_cast<uint32_t>(payload.size()), &m_socket);
    }
    void handle(const Json::Value& json, const std::vector<uint8_t>& payload = {})
    {
        // The JSON is turned into text with compact(), so both overloads feed the handler the same
        // kind of packet.
        handle(compact(json), payload);
    }

    // The replies so far; waits briefly only when more are expected.
    std::vector<Json::Value> replies(size_t expected = 0)
    {
        // With nothing expected it asks for one reply under the short wait, so a test that expects
        // none finishes quickly; otherwise it waits up to the long limit for the given count.
        return m_reader->read(expected == 0 ? 1 : expected, expected == 0 ? 20 : 2000);
    }

    // Builds a "record" packet; each pair is an offset and a byte count into the payload passed
    // beside it, listed in full_images in the given order.
    static Json::Value record(int trgsrc, const char* time,
                              std::initializer_list<std::pair<uint32_t, uint32_t>> images)
    {
        Json::Value json;
        json["method"] = "record";
        json["trgsrc"] = trgsrc;
        json["time"] = time;
        json["full_images"] = Json::Value(Json::arrayValue);
        for (const auto& [offset, bytes] : images) {
            Json::Value image;
            image["offset"] = offset;
            image["bytes"] = bytes;
            json["full_images"].append(image);
        }
        return json;
    }

    // Each target's numbers depend on its index so the entries differ, e.g. target 2 has left 20,
    // right 28, circle x 24 and offset x 0.5; the history test reads these offsets back as 0.0,
    // 0.25 and 0.5.
    static Json::Value measuredTargets(int count)
    {
        Json::Value targets(Json::arrayValue);
        for (int i = 0; i < count; ++i) {
            Json::Value t;
            t["rectangle"]["left"] = 10 * i;
            t["rectangle"]["top"] = 20;
            t["rectangle"]["right"] = 10 * i + 8;
            t["rectangle"]["bottom"] = 28;
            t["circ"]["x"] = 10 * i + 4;
            t["circ"]["y"] = 24;
            t["circ"]["d"] = 8.5;
            t["circ"]["s"] = 0.9;
            t["offset"]["x"] = 0.25 * i;
            t["offset"]["y"] = -0.5;
            t["offset_best"]["x"] = 0.2;
            t["offset_best"]["y"] = -0.4;
            t["Retcode"] = 0;
            targets.append(t);
        }
        return targets;
    }

    static bool isAck(const Json::Value& reply)
    {
        // Requiring exactly three members keeps a heartbeat reply, which also carries synctime and
        // time, from passing as a record acknowledgement.
        return reply.isObject() && reply["method"] == "record" && reply["code"] == 0 &&
               reply["msg"] == "successed" && reply.size() == 3;
    }

    // The tests use relative paths such as "record/..." and look for stray files under
    // m_scratch.path(), so each test works inside this scratch folder.
    testsupport::ScratchWorkingDir m_scratch{"torvex-records"};
    Views m_views;
    std::atomic<int> m_socket{-1};
    int m_peer = -1;
    // PassingStorageFailureIsNotAcknowledgedAndTheResendStores replaces it after each case so that
    // case's replies are counted from zero.
    std::unique_ptr<ReplyReader> m_reader;
};

} // namespace

// A heartbeat is answered even when it carries targets and images, and those are ignored: no
// record folder, no new results, no chart samples.
TEST_F(RecordHandler, HeartbeatIsAnsweredOnceAndChangesNothingElse)
{
    Json::Value heartbeat;
    heartbeat["method"] = "heartbeat";
    heartbeat["time"] = "2021-03-04 05:06:07.089";
    heartbeat["trgsrc"] = 14;
    heartbeat["targets"] = measuredTargets(2);
    heartbeat["full_images"][0]["offset"] = 0;
    heartbeat["full_images"][0]["bytes"] = 4;
    handle(heartbeat, {1, 2, 3, 4});

    // Asking for two shows that no second reply arrives within the wait.
    const auto& got = replies(2);
    ASSERT_EQ(got.size(), 1u);
    const Json::Value& reply = got[0];
    EXPECT_EQ(reply["method"], "heartbeat");
    EXPECT_EQ(reply["code"], 0);
    EXPECT_EQ(reply["msg"], "successed");
    EXPECT_EQ(reply["synctime"], 1);
    // The reply's time must have milliseconds with exactly three digits.
    EXPECT_TRUE(std::regex_match(reply["time"].asString(),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")));
    EXPECT_FALSE(fs::exists("record"));
    EXPECT_EQ(m_views.results(), Json::Value("old results"));
    EXPECT_EQ(m_views.chartSamples(0), 0u);
}

TEST_F(RecordHandler, OtherMethodsGetNoReplyAndChangeNothing)
{
    // Each packet has a shape the handler must ignore: an unhandled method, no method, a
    // non-string method, a method that differs only in case, and top-level values that are not
    // objects.
    const char* packets[] = {
        R"({"method":"sysevent","event":"online","msg":"camera started"})",
        R"({"method":"status","trgsrc":13,"targets":[{"rectangle":{"left":1}}]})",
        R"({"trgsrc":1,"time":"t","full_images":[{"offset":0,"bytes":1}]})", // no method
        R"({"method":5,"trgsrc":1})",
        R"({"method":"Record","trgsrc":1})",
        R"([{"method":"record"}])",
        R"("record")",
    };
    for (const char* packet : packets) {
        // Each one comes with a one-byte payload, so there is something that could have been
        // stored.
        handle(std::string(packet), {0xff});
        EXPECT_TRUE(replies().empty()) << packet;
    }
    EXPECT_FALSE(fs::exists("record"));
    EXPECT_EQ(m_views.results(), Json::Value("old results"));
    // The status packet's targets did not reach the target document.
    EXPECT_FALSE(m_views.targetDoc()["targets"][0].isMember("rectangle"));
}

TEST_F(RecordHandler, UnparsableJsonIsKeptInTempJsonWithoutReply)
{
    // Cut off inside a string, so it cannot be parsed.
    const std::string cut = R"({"method":"record","trgsrc":1,"time":"2021)";
    handle(cut);
    std::vector<uint8_t> expected(cut.begin(), cut.end());
    expected.push_back(0); // the length as delivered counts the NUL
    EXPECT_EQ(readFile("record/temp.json"), expected);
    EXPECT_TRUE(replies().empty());

    // The next one replaces it whole, also when it is shorter; deep nesting does not throw.
    const std::string deep(100000, '[');
    handle(deep);
    handle(std::string("{]"));
    // Three bytes, the two characters and the NUL, so nothing of the longer earlier contents
    // remains.
    EXPECT_EQ(readFile("record/temp.json"), (std::vector<uint8_t>{'{', ']', 0}));
    EXPECT_TRUE(replies().empty());
    // Only temp.json exists, so the writes left no temporary file behind.
    EXPECT_EQ(recordFiles(), std::vector<std::string>{"temp.json"});
}

// Source 13 records merge their targets into the target document by index and are acknowledged;
// results and chart stay as they were.
TEST_F(RecordHandler, FoundTargetsGoIntoTheTargetDocumentAndAreAcknowledged)
{
    Json::Value found = record(13, "2021-03-04 05:06:07.089", {});
    found["targets"] = measuredTargets(3);
    handle(found);

    const Json::Value doc = m_views.targetDoc();
    ASSERT_EQ(doc["targets"].size(), 3u);
    EXPECT_EQ(doc["targets"][0]["type"], 1); // kept
    // At each index only rectangle and circ are copied in; members the entry already had stay.
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        EXPECT_EQ(doc["targets"][i]["rectangle"], found["targets"][i]["rectangle"]);
        EXPECT_EQ(doc["targets"][i]["circ"], found["targets"][i]["circ"]);
    }
    // Entries the document did not have hold only the two members.
    EXPECT_EQ(doc["targets"][2].getMemberNames(), (std::vector<std::string>{"circ", "rectangle"}));
    EXPECT_EQ(m_views.results(), Json::Value("old results"));
    EXPECT_EQ(m_views.chartSamples(0), 0u);
    const auto& got = replies(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(isAck(got[0]));

    // A document of an unexpected shape is left alone rather than throwing.
    {
        // Under the camera lock, as the handler would take it, "targets" is made a string.
        HLockGuard guard(m_views.camera);
        m_views.camera.m_targetDoc["targets"] = "not a list";
    }
    // The handler must neither throw nor replace the string.
    EXPECT_NO_THROW(handle(found));
    EXPECT_EQ(m_views.targetDoc()["targets"], "not a list");
}

TEST_F(RecordHandler, MeasurementFollowsTheViewFlagsAndIsNotAcknowledged)
{
    // Each case pairs the frame's view flags with whether a source 14 record replaces the results
    // and whether it feeds the chart.
    struct Case {
        int32_t flags;
        bool resultsReplaced;
        bool chartFed;
    };
    const Case cases[] = {{VIEW_VIDEO | VIEW_CHART, true, true},
                          {VIEW_CHART, false, true},
                          {VIEW_VIDEO, true, false},
                          {0, false, false}};
    int image = 0;
    for (const Case& c : cases) {
        {
            // Each case starts from the marker results and an empty chart series; the chart lock
            // is taken while the camera lock is held.
            HLockGuard guard(m_views.camera);
            m_views.camera.m_results = Json::Value("old results");
            HLockGuard chartGuard(m_views.chart);
            m_views.chart.ResetSeries();
        }
        m_views.frame.viewFlags = c.flags;
        // A time such as "t14-0" is stored as "t14.0.jpg": the dash becomes a dot, which is the
        // name read back below.
        const std::string time = "t14-" + std::to_string(image++);
        Json::Value measurement = record(14, time.c_str(), {{0, 3}});
        measurement["targets"] = measuredTargets(2);
        handle(measurement, {7, 8, 9});

        // The results become exactly the record's targets whenever VIEW_VIDEO is set, whatever
        // VIEW_CHART is.
        EXPECT_EQ(m_views.results() == measurement["targets"], c.resultsReplaced) << c.flags;
        EXPECT_EQ(m_views.chartSamples(1), c.chartFed ? 1u : 0u) << c.flags;
        EXPECT_EQ(readFile("record/" + std::string("t14.") + std::to_string(image - 1) + ".jpg"),
                  (std::vector<uint8_t>{7, 8, 9}))
            << c.flags;
    }
    // No case, not even with both flags, produced a reply: measurement records are not
    // acknowledged.
    EXPECT_TRUE(replies().empty());
}

TEST_F(RecordHandler, OtherSourcesOnlyStoreImagesAndAreAcknowledged)
{
    // A record without trgsrc, one from source 1 and one whose trgsrc is the text "14" all count
    // as other sources; the string is not taken as the number 14.
    Json::Value noSource = record(1, "a", {{0, 2}});
    noSource.removeMember("trgsrc");
    noSource["targets"] = measuredTargets(2);
    Json::Value trigger = record(1, "b", {{0, 2}});
    trigger["targets"] = measuredTargets(2);
    Json::Value textSource = record(1, "c", {{0, 2}});
    textSource["trgsrc"] = "14";
    textSource["targets"] = measuredTargets(2);

    handle(noSource, {1, 2});
    handle(trigger, {1, 2});
    handle(textSource, {1, 2});
    // recordFiles() lists names in sorted order, which is why the expected order is fixed.
    EXPECT_EQ(recordFiles(), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(m_views.results(), Json::Value("old results"));
    EXPECT_EQ(m_views.chartSamples(0), 0u);
    EXPECT_FALSE(m_views.targetDoc()["targets"][0].isMember("rectangle"));
    const auto& got = replies(3);
    ASSERT_EQ(got.size(), 3u);
    for (const Json::Value& reply : got)
        EXPECT_TRUE(isAck(reply));
}

TEST_F(RecordHandler, WorksWithoutWindowRecordOrViews)
{
    Json::Value measurement = record(14, "m", {{0, 1}});
    measurement["targets"] = measuredTargets(1);
    Json::Value found = record(13, "f", {{0, 1}});
    found["targets"] = measuredTargets(1);

    // With both view pointers null, the measurement and the found record still store their images.
    m_views.frame.cameraView = nullptr;
    m_views.frame.chartView = nullptr;
    handle(measurement, {1});
    handle(found, {2});
    // With no main frame at all, the same holds.
    g_mainFrame.store(nullptr);
    handle(record(14, "n", {{0, 1}}), {3});
    handle(record(13, "g", {{0, 1}}), {4});
    // The fixture's frame is put back as the global one for the rest of the test.
    g_mainFrame.store(&m_views.frame);

    // All four images are stored; the names are sorted, not in the order sent.
    EXPECT_EQ(recordFiles(), (std::vector<std::string>{"f.jpg", "g.jpg", "m.jpg", "n.jpg"}));
    // Only the two source 13 records are acknowledged; the source 14 ones never are.
    EXPECT_EQ(replies(2).size(), 2u);

    // No socket to answer on: nothing is sent, nothing breaks.
    OnRecordPacket("{\"method\":\"heartbeat\"}", 23, nullptr, 0, nullptr);
}

TEST_F(RecordHandler, ImagesAreStoredByteForByteUnderNamesFromTheTime)
{
    const std::vector<uint8_t> first = bytesOf(1000, 1);
    const std::vector<uint8_t> second = bytesOf(20, 2);
    const std::vector<uint8_t> third = bytesOf(300, 3);
    // The three images lie back to back: bytes 0 to 999, 1000 to 1019 and 1020 to 1319 of a
    // 1320-byte payload.
    std::vector<uint8_t> payload = first;
    payload.insert(payload.end(), second.begin(), second.end());
    payload.insert(payload.end(), third.begin(), third.end());

    const Json::Value json =
        record(1, "2021-03-04 05:06:07.089", {{0, 1000}, {1000, 20}, {1020, 300}});
    handle(json, payload);
    // Index 0 takes the bare name and index k adds "_k"; the dashes, the space and the colons of
    // the time become dots.
    EXPECT_EQ(recordFiles(), (std::vector<std::string>{"2021.03.04.05.06.07.089.jpg",
                                                       "2021.03.04.05.06.07.089_1.jpg",
                                                       "2021.03.04.05.06.07.089_2.jpg"}));
    EXPECT_EQ(readFile("record/2021.03.04.05.06.07.089.jpg"), first);
    EXPECT_EQ(readFile("record/2021.03.04.05.06.07.089_1.jpg"), second);
    EXPECT_EQ(readFile("record/2021.03.04.05.06.07.089_2.jpg"), third);

    // The same record again: the copies are whole already, the ack is sent again.
    handle(json, payload);
    EXPECT_EQ(readFile("record/2021.03.04.05.06.07.089.jpg"), first);
    EXPECT_EQ(readFile("record/2021.03.04.05.06.07.089_1.jpg"), second);
    EXPECT_EQ(readFile("record/2021.03.04.05.06.07.089_2.jpg"), third);
    // Still three files: the resend added no suffixed copy.
    EXPECT_EQ(recordFiles().size(), 3u);
    const auto& got = replies(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(isAck(got[0]) && isAck(got[1]));
}

TEST_F(RecordHandler, InvalidImageEntriesAreSkippedAndTheRestStillFollows)
{
    // Each record: a bad entry first, then a good one (stored as "_1").
    const char* badEntries[] = {
        R"({"bytes":4})",                     // offset missing
        R"({"offset":-1,"bytes":4})",         // negative
        R"({"offset":"0","bytes":4})",        // text
        R"({"offset":null,"bytes":4})",       // null
        R"({"offset":0.5,"bytes":4})",        // not integral
        R"({"offset":0})",                    // bytes missing
        R"({"offset":0,"bytes":4294967296})", // beyond 32 bits
        R"({"offset":5,"bytes":4})",          // one byte past the payload
        R"({"offset":4294967295,"bytes":2})", // the sum wraps in 32 bits
        R"("image")",                         // not an object
    };
    // n names each record and ends as the number of records, each acknowledged despite its bad
    // entry.
    int n = 0;
    // In the wrapping case offset 4294967295 plus 2 bytes is 1 in 32-bit arithmetic, below the
    // 8-byte payload, so the sum must be checked without wrapping for the entry to be rejected.
    for (const char* bad : badEntries) {
        const std::string time = "bad" + std::to_string(n++);
        // The bad entry still holds index 0, so the good one, bytes 1 to 7 of the 8-byte payload,
        // is stored as "_1".
        const std::string text = R"({"method":"record","trgsrc":1,"time":")" + time +
                                 R"(","full_images":[)" + bad + R"(,{"offset":1,"bytes":7}]})";
        handle(text, {0, 1, 2, 3, 4, 5, 6, 7});
        EXPECT_FALSE(fs::exists("record/" + time + ".jpg")) << bad;
        EXPECT_EQ(readFile("record/" + time + "_1.jpg"),
                  (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}))
            << bad;
    }
    EXPECT_EQ(replies(n).size(), static_cast<size_t>(n));

    // An image that ends exactly at the end of the payload is whole.
    handle(record(1, "edge", {{6, 2}}), {0, 1, 2, 3, 4, 5, 6, 7});
    // Offset 6 plus 2 bytes is 8, equal to the payload size, so the image is accepted.
    EXPECT_EQ(readFile("record/edge.jpg"), (std::vector<uint8_t>{6, 7}));
}

TEST_F(RecordHandler, RecordsWithoutUsableTimeAreStoredUnderTheirArrivalTime)
{
    // The arrival time is pinned, so the stem checked below is known.
    platform::setLocalTimeSource([] { return platform::LocalTime{2026, 12, 15, 10, 20, 30, 456}; });
    const char* times[] = {"", "...", " - :", nullptr /* missing */};
    uint8_t seed = 1;
    // Empty, separator-only and missing times cannot name a file.
    for (const char* time : times) {
        Json::Value json = record(1, time ? time : "", {{0, 1}});
        if (!time)
            json.removeMember("time");
        handle(json, {seed++});
    }
    Json::Value numericTime = record(14, "", {{0, 1}, {1, 1}});
    // A number instead of a string counts as no usable time, even though the text "20210304" would
    // name a file.
    numericTime["time"] = 20210304;
    handle(numericTime, {seed, static_cast<uint8_t>(seed + 1)});
    handle(record(1, "", {{0, 1}}), {1}); // the first one again: already stored
    platform::resetLocalTimeSource();

    // Every image is kept; none takes over another's file, none is a hidden name.
    const std::string stem = "2026.12.15.10.20.30.456";
    // Trace: "" takes the stem (byte 1), "..." takes _1 (2), " - :" _2 (3), the missing time _3
    // (4); the numeric record's first image finds the stem through _3 holding other bytes and
    // lands on _4 (5); the resend of "" finds byte 1 in the stem file.
    EXPECT_EQ(recordFiles(),
              (std::vector<std::string>{stem + ".jpg", stem + "_1.jpg", stem + "_1_1.jpg",
                                        stem + "_2.jpg", stem + "_3.jpg", stem + "_4.jpg"}));
    EXPECT_EQ(readFile("record/" + stem + ".jpg"), std::vector<uint8_t>{1});
    EXPECT_EQ(readFile("record/" + stem + "_3.jpg"), std::vector<uint8_t>{4});
    // The measurement's two images: the second one's own name ("_1") holds another record's
    // image, so it moves on.
    EXPECT_EQ(readFile("record/" + stem + "_4.jpg"), std::vector<uint8_t>{5});
    EXPECT_EQ(readFile("record/" + stem + "_1_1.jpg"), std::vector<uint8_t>{6});
    // Five acknowledgements for six records: the numeric record is source 14 and gets none, while
    // the resend gets one.
    EXPECT_EQ(replies(5).size(), 5u);
}

TEST_F(RecordHandler, NoRecordEscapesTheRecordFolder)
{
    // The folder is made first, so the traps can be planted before the first record.
    ASSERT_EQ(::mkdir("record", 0755), 0);
    // The link resolves to outside.jpg in the working folder, which must never be created.
    ASSERT_EQ(::symlink("../outside.jpg", "record/link.jpg"), 0);
    ASSERT_EQ(::mkdir("record/dir.jpg", 0755), 0);

    handle(record(1, "link", {{0, 2}}), {1, 2}); // a link planted in the folder: not followed
    handle(record(1, "dir", {{0, 2}}), {1, 2});  // a folder where the file would be
    // Times that carry path separators or a newline: each such character becomes "_", so the name
    // stays a single entry inside record.
    handle(record(1, "../x", {{0, 2}}), {1, 2}); // a path in the time
    handle(record(1, "..\\..\\y", {{0, 2}}), {1, 2});
    handle(record(1, "a/../../z\n", {{0, 2}}), {1, 2});
    EXPECT_FALSE(fs::exists("outside.jpg"));
    // filesOutsideRecord finds nothing under the scratch folder beyond the record folder.
    EXPECT_TRUE(filesOutsideRecord(m_scratch.path()).empty());
    EXPECT_EQ(readFile("record/.._x.jpg"), (std::vector<uint8_t>{1, 2}));
    EXPECT_TRUE(fs::exists("record/.._.._y.jpg"));
    EXPECT_TRUE(fs::exists("record/a_.._.._z_.jpg"));
    // The planted names stay what they were; the images are stored beside them.
    EXPECT_TRUE(fs::is_symlink("record/link.jpg"));
    // link.jpg is taken, so the image goes to link_1.jpg; the folder named dir.jpg sends its image
    // to dir_1.jpg the same way.
    EXPECT_EQ(readFile("record/link_1.jpg"), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(readFile("record/dir_1.jpg"), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(replies(5).size(), 5u);
}

// A name taken by something that is not a plain file is never skipped: the image gets the
// next free name, the record is acknowledged, and a resend finds it there.
TEST_F(RecordHandler, NameTakenByLinkFifoOrFolderGetsADistinctName)
{
    struct Case {
        const char* what;
        std::function<int(const char*)> plant;
    };
    // Each way plants a non-regular entry under the image's bare name; the two links differ in
    // whether their target exists.
    const std::vector<Case> cases = {
        {"a link to a file outside", [](const char* at) { return ::symlink("../outside", at); }},
        {"a dangling link", [](const char* at) { return ::symlink("nowhere", at); }},
        {"a FIFO", [](const char* at) { return ::mkfifo(at, 0644); }},
        {"a folder", [](const char* at) { return ::mkdir(at, 0755); }},
    };
    ASSERT_EQ(::mkdir("record", 0755), 0);
    // Holds known text, so a write through the link would show.
    std::ofstream("outside") << "kept";
    const std::vector<uint8_t> payload = bytesOf(3000, 5);
    int n = 0;
    for (const Case& c : cases) {
        const std::string time = "taken" + std::to_string(n++);
        ASSERT_EQ(c.plant(("record/" + time + ".jpg").c_str()), 0) << c.what;
        // Two images: the first moves to "_1", which is the second one's own name.
        for (int send = 0; send < 2; ++send)
            handle(record(1, time.c_str(), {{0, 1000}, {1000, 2000}}), payload);
        const std::vector<uint8_t> first(payload.begin(), payload.begin() + 1000);
        const std::vector<uint8_t> second(payload.begin() + 1000, payload.end());
        // After two sends each image sits once under these names; the second send found both in
        // place and was acknowledged again.
        EXPECT_EQ(readFile("record/" + time + "_1.jpg"), first) << c.what;
        EXPECT_EQ(readFile("record/" + time + "_1_1.jpg"), second) << c.what;
        // Counts are cumulative across cases: two acknowledgements per case so far.
        EXPECT_EQ(replies(2 * n).size(), static_cast<size_t>(2 * n)) << c.what;
    }
    EXPECT_EQ(readFile("outside"), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
    // The planted entries are still there and still of their kind.
    EXPECT_TRUE(fs::is_symlink("record/taken1.jpg"));
    EXPECT_TRUE(fs::is_fifo("record/taken2.jpg"));
    EXPECT_TRUE(fs::is_directory("record/taken3.jpg"));
    // Three entries per case: the planted one and the two images.
    EXPECT_EQ(recordFiles().size(), 3u * cases.size());
}

// A copy cut off part-way (a crash while it was written) or damaged is not the stored image:
// it is replaced whole before the record is acknowledged. Where the name may be another
// image's (a cleaned time), only a start of these very bytes counts as this image cut off.
TEST_F(RecordHandler, CutOffOrDamagedCopyIsReplacedBeforeTheAcknowledgement)
{
    const std::vector<uint8_t> image = bytesOf(400000, 3);
    struct Case {
        const char* what;
        const char* time;
        std::vector<uint8_t> before;
        const char* storedAs;
    };
    // In "c\\tut" the file holds a 1000-byte start of this image, so it counts as a cut-off copy
    // and is replaced; in "o\\ther" it holds another image's bytes, so this image must take
    // o_ther_1.jpg and leave that file alone.
    const std::vector<Case> cases = {
        {"empty", "empty", {}, "empty.jpg"},
        {"cut off", "cut", std::vector<uint8_t>(image.begin(), image.begin() + 204800), "cut.jpg"},
        {"zeros of the same length", "zeros", std::vector<uint8_t>(image.size()), "zeros.jpg"},
        {"longer", "longer", bytesOf(500000, 3), "longer.jpg"},
        {"cut off, cleaned name", "c\\tut",
         std::vector<uint8_t>(image.begin(), image.begin() + 1000), "c_tut.jpg"},
        {"another image, cleaned name", "o\\ther", bytesOf(400000, 4), "o_ther_1.jpg"},
    };
    ASSERT_EQ(::mkdir("record", 0755), 0);
    for (const Case& c : cases) {
        std::string name;
        // Each "before" contents is written under the name the handler picks for index 0 of that
        // time.
        recordImageName(c.time, 0, name);
        std::ofstream("record/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.before.data()),
                   static_cast<std::streamsize>(c.before.size()));
    }
    size_t acks = 0;
    for (const Case& c : cases) {
        handle(record(1, c.time, {{0, 400000}}), image);
        EXPECT_EQ(readFile(std::string("record/") + c.storedAs), image) << c.what;
        // Each case adds one acknowledgement, sent only once its copy is whole.
        EXPECT_EQ(replies(++acks).size(), acks) << c.what;
    }
    // The other image's file is untouched.
    EXPECT_EQ(readFile("record/o_ther.jpg"), bytesOf(400000, 4));
    // One file more than the cases: o_ther_1.jpg.
    EXPECT_EQ(recordFiles().size(), cases.size() + 1);
}

TEST_F(RecordHandler, LeftoverTemporaryFilesGoAtTheFirstUse)
{
    ASSERT_EQ(::mkdir("record", 0755), 0);
    std::ofstream("record/2021.03.04.05.06.07.089.jpg.4242-0.part") << "half an image";
    std::ofstream("record/temp.json.4242-1.part") << "{";
    ASSERT_EQ(::mkdir("record/kept.part", 0755), 0); // not one of ours
    // The first record removes the two regular .part files, keeps the folder named kept.part and
    // stores its own image.
    handle(record(1, "first", {{0, 1}}), {1});
    EXPECT_EQ(recordFiles(), (std::vector<std::string>{"first.jpg", "kept.part"}));
}

// "temp.json" is written the same way: a link or FIFO in its place is replaced, not
// followed or waited on.
TEST_F(RecordHandler, UnparsableJsonReplacesWhateverHoldsItsName)
{
    ASSERT_EQ(::mkdir("record", 0755), 0);
    std::ofstream("outside") << "kept";
    // temp.json starts as a link to outside in the working folder.
    ASSERT_EQ(::symlink("../outside", "record/temp.json"), 0);
    handle(std::string("{cut"));
    // symlink_status looks at the entry itself, so this checks that the link was replaced by a
    // regular file rather than written through.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status("record/temp.json")));
    EXPECT_EQ(readFile("record/temp.json"), (std::vector<uint8_t>{'{', 'c', 'u', 't', 0}));
    EXPECT_EQ(readFile("outside"), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));

    fs::remove("record/temp.json");
    ASSERT_EQ(::mkfifo("record/temp.json", 0644), 0);
    handle(std::string("{again"));
    // Reading a FIFO would wait for a writer for ever.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status("record/temp.json")));
    // Seven bytes: "{again" and the NUL.
    EXPECT_EQ(readFile("record/temp.json").size(), 7u);
    // Only temp.json: no temporary file is left beside it.
    EXPECT_EQ(recordFiles(), std::vector<std::string>{"temp.json"});
}

TEST_F(RecordHandler, RecordFolderIsCreatedWhenMissing)
{
    ASSERT_FALSE(fs::exists("record"));
    // The record folder does not exist yet; storing the first image creates it.
    handle(record(1, "first", {{0, 1}}), {42});
    EXPECT_EQ(readFile("record/first.jpg"), std::vector<uint8_t>{42});

    EXPECT_EQ(replies(1).size(), 1u);
}

TEST_F(RecordHandler, ReplyThatCannotBeSentClosesTheConnection)
{
    ::shutdown(m_peer, SHUT_RDWR);
    // With the peer shut down, sending the heartbeat reply fails, and the handler closes its end
    // and stores -1.
    handle(std::string(R"({"method":"heartbeat"})"));
    EXPECT_EQ(m_socket.load(), -1);
    handle(record(1, "after", {{0, 1}}), {5}); // no socket any more: stored, nothing sent
    EXPECT_EQ(readFile("record/after.jpg"), std::vector<uint8_t>{5});
}

// Failures that may pass leave the record unacknowledged, so the camera sends it again; once
// the cause is gone the resend stores it and is acknowledged.
TEST_F(RecordHandler, PassingStorageFailureIsNotAcknowledgedAndTheResendStores)
{
    struct Case {
        const char* what;
        std::function<void()> fail;
        std::function<void()> heal;
    };
    rlimit normal{};
    // The normal limit is saved so the second case can restore it.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &normal), 0);
    // Ignoring SIGXFSZ makes a write past the size limit fail with an error instead of ending the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    // Each case's fail step breaks storage, and its heal step removes the cause before the resend.
    const std::vector<Case> cases = {
        {"a plain file where the folder belongs", [] { std::ofstream("record") << "in the way"; },
         [] { fs::remove("record"); }},
        // A file size limit fails the write the way a full disk does.
        {"a write that fails",
         [] {
             // A soft limit of 1000 bytes, below the 5000-byte image, and an unlimited hard limit,
             // so the saved limit can be set back without privileges.
             rlimit small{1000, RLIM_INFINITY};
             ::setrlimit(RLIMIT_FSIZE, &small);
         },
         [normal] { ::setrlimit(RLIMIT_FSIZE, &normal); }},
    };
    const std::vector<uint8_t> image = bytesOf(5000, 7);
    int n = 0;
    for (const Case& c : cases) {
        // Each case starts with no record folder; in the first one the plain file then takes its
        // place.
        fs::remove_all("record");
        const std::string time = "passing" + std::to_string(n++);
        c.fail();
        handle(record(1, time.c_str(), {{0, 5000}}), image);
        c.heal();
        // Not acknowledged, so the camera will send the record again.
        EXPECT_TRUE(replies().empty()) << c.what;
        // Neither a temporary file nor an empty image is left behind.
        EXPECT_TRUE(recordFiles().empty()) << c.what;

        // With the cause gone, the resend is stored whole and acknowledged.
        handle(record(1, time.c_str(), {{0, 5000}}), image);
        const auto& got = replies(1);
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_TRUE(isAck(got[0]));
        EXPECT_EQ(readFile("record/" + time + ".jpg"), image) << c.what;
        // A new reader on the same peer, so the next case's empty check and its count start from
        // zero.
        m_reader = std::make_unique<ReplyReader>(m_peer);
    }
    std::signal(SIGXFSZ, SIG_DFL);
}

// A measurement record is never acknowledged, so the camera never sends it again: the log says
// that its image is lost, and no empty file stands for it.
TEST_F(RecordHandler, MeasurementImageThatCannotBeStoredIsLoggedAsLost)
{
    // The log writes into its own scratch folder, apart from the record folder checked below.
    testsupport::ScratchDir logFolder{"torvex-records-log"};
    auto log = std::make_unique<HLog>(logFolder.path());
    rlimit normal{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &normal), 0);
    std::signal(SIGXFSZ, SIG_IGN);
    // The same size limit as in the passing-failure test, so the 5000-byte image cannot be
    // written.
    const rlimit small{1000, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &small);
    handle(record(14, "measured", {{0, 5000}}), bytesOf(5000, 1));
    ::setrlimit(RLIMIT_FSIZE, &normal);
    std::signal(SIGXFSZ, SIG_DFL);
    // The log is closed before its files are read.
    log.reset();

    std::string text;
    // Every file in the log folder is joined, whatever its name.
    for (const auto& entry : fs::directory_iterator(logFolder.path())) {
        const std::vector<uint8_t> bytes = readFile(entry.path());
        text.append(bytes.begin(), bytes.end());
    }
    EXPECT_NE(text.find("write failed, save record failed! file name: measured.jpg"),
              std::string::npos);
    EXPECT_NE(text.find("the camera does not send measurement records again: the image is lost"),
              std::string::npos);
    // The wording used for failures that are sent again must not appear for a measurement.
    EXPECT_EQ(text.find("sends it again"), std::string::npos);
    // No partial or empty file stands for the lost image, and no reply was sent.
    EXPECT_TRUE(recordFiles().empty());
    EXPECT_TRUE(replies().empty());
}

TEST_F(RecordHandler, CleanedNamesThatCollideGetDistinctFilesAndResendsStayOnce)
{
    // Both times clean to "a_b": the second is another image, not the first one again.
    handle(record(1, "a\nb", {{0, 2}}), {1, 1});
    // "a\rb" cleans to "a_b" like the first, but its bytes differ, so it is another image and goes
    // to a_b_1.jpg; "a\tb" then takes a_b_2.jpg.
    handle(record(1, "a\rb", {{0, 2}}), {2, 2});
    handle(record(1, "a\tb", {{0, 2}}), {3, 3});
    // Sent again: each already on disk, nothing new.
    handle(record(1, "a\rb", {{0, 2}}), {2, 2});
    // These resends find their own bytes at a_b_1.jpg and a_b.jpg and add nothing, yet each is
    // acknowledged, which makes five replies.
    handle(record(1, "a\nb", {{0, 2}}), {1, 1});
    EXPECT_EQ(recordFiles(), (std::vector<std::string>{"a_b.jpg", "a_b_1.jpg", "a_b_2.jpg"}));
    EXPECT_EQ(readFile("record/a_b.jpg"), (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(readFile("record/a_b_1.jpg"), (std::vector<uint8_t>{2, 2}));
    EXPECT_EQ(readFile("record/a_b_2.jpg"), (std::vector<uint8_t>{3, 3}));
    EXPECT_EQ(replies(5).size(), 5u);

    // A name that needed no cleaning is the image's own: other bytes there are a damaged copy.
    handle(record(1, "plain", {{0, 2}}), {4, 4});
    handle(record(1, "plain", {{0, 2}}), {5, 5});
    EXPECT_EQ(readFile("record/plain.jpg"), (std::vector<uint8_t>{5, 5}));
    EXPECT_FALSE(fs::exists("record/plain_1.jpg"));
}

TEST_F(RecordHandler, RecordWithThousandsOfImagesIsBoundedAndPrintedOnce)
{
    constexpr uint32_t ENTRIES = 16000;
    Json::Value json = record(1, "many", {});
    // 16000 one-byte images, entry k at offset k of a 16000-byte payload.
    for (uint32_t k = 0; k < ENTRIES; ++k) {
        Json::Value image;
        image["offset"] = k;
        image["bytes"] = 1;
        json["full_images"].append(image);
    }
    std::vector<uint8_t> payload(ENTRIES, 9);
    // Stdout is captured to count how often the packet is printed.
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    handle(json, payload);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string printed = testing::internal::GetCapturedStdout();
    // The duration is printed as a figure only; nothing asserts on it.
    std::printf("[ figure ] record with %u image entries handled in %.1f ms\n", ENTRIES,
                std::chrono::duration<double, std::milli>(took).count());

    // Only 64 images are stored, many.jpg through many_63.jpg; the remaining entries are dropped.
    EXPECT_EQ(recordFiles().size(), 64u);
    EXPECT_TRUE(fs::exists("record/many_63.jpg"));
    EXPECT_FALSE(fs::exists("record/many_64.jpg"));
    size_t prints = 0;
    // Counts occurrences of "method" in the captured output; the packet's JSON holds it once, so
    // one print gives a count of one.
    for (size_t at = printed.find("\"method\""); at != std::string::npos;
         at = printed.find("\"method\"", at + 1))
        ++prints;
    EXPECT_EQ(prints, 1u);
    // The record is still acknowledged, once.
    EXPECT_EQ(replies(1).size(), 1u);
}

TEST_F(RecordHandler, EndingCycleStopsBetweenImagesWithoutAcknowledging)
{
    // g_quit is set for this call only and cleared straight after, so other tests run normally.
    g_quit = 1;
    handle(record(1, "late", {{0, 1}, {1, 1}}), {1, 2});
    g_quit = 0;
    // Nothing stored and no acknowledgement, so the camera would send the record again.
    EXPECT_TRUE(recordFiles().empty());
    EXPECT_TRUE(replies().empty());
}

TEST_F(RecordHandler, FoundTargetsFillAtMostTheViewsSlots)
{
    constexpr int TARGETS = 120000;
    auto residentKiB = [] {
        // Reads the resident set size from /proc; the value after "VmRSS:" is in kB, and stol
        // skips the leading spaces and stops at the unit.
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stol(line.substr(6));
        // 0 if no such line is found.
        return 0L;
    };
    // The packet is built as text, so the 120000 targets never exist as a Json::Value in the test
    // itself.
    std::string text = R"({"method":"record","trgsrc":13,"time":"found","targets":[)";
    for (int i = 0; i < TARGETS; ++i) {
        text += i ? "," : "";
        text += R"({"rectangle":{"left":)" + std::to_string(i) +
                R"(,"top":2,"right":9,"bottom":9},"circ":{"x":5,"y":5,"d":4.5,"s":0.9}})";
    }
    text += "]}";
    ::malloc_trim(0);
    // malloc_trim before each reading returns freed heap to the system, so the difference reflects
    // memory that is still held.
    const long before = residentKiB();
    handle(text);
    ::malloc_trim(0);
    const long after = residentKiB();
    std::printf("[ figure ] %d-target record (%zu bytes): resident %ld -> %ld KiB\n", TARGETS,
                text.size(), before, after);
    // What a peer sends must not stay behind: no more than the 48 entries the view can hold.
    // The sanitizers' allocators keep freed memory resident, so the figure means nothing
    // there; the entry count below still holds.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(after - before, 4096);
#endif
    // However many were sent, the document ends with 48 entries, the last one filled.
    const Json::Value doc = m_views.targetDoc();
    ASSERT_EQ(doc["targets"].size(), 48u);
    EXPECT_TRUE(doc["targets"][47].isMember("rectangle"));
    EXPECT_EQ(replies(1).size(), 1u);
}

TEST_F(RecordHandler, MeasurementsAndImageOutcomesGoToTheHistory)
{
    HistoryOptions options;
    // A fresh SQLite journal in the scratch folder.
    options.journalPath = m_scratch.file("measurements.sqlite");
    options.station = "st1";
    History history(options);
    ASSERT_TRUE(history.start());
    // The handler reports to g_history while it is set; the camera address set next is written
    // into each measurement row.
    g_history = &history;
    setCameraIp("192.168.1.100");

    Json::Value measured = record(14, "2021-03-04 05:06:07.089", {{0, 10}});
    measured["targets"] = measuredTargets(3);
    // Target 1 carries Retcode 4, which its row must show.
    measured["targets"][1]["Retcode"] = 4;
    handle(measured, bytesOf(10, 1));
    handle(measured, bytesOf(10, 1)); // sent again: its rows once, its image "existed"
    Json::Value found = record(13, "2021-03-04 05:06:08.000", {{0, 10}, {5, 10}});
    found["targets"] = measuredTargets(2);
    handle(found, bytesOf(10, 3)); // no measurement rows; the second image lies past the payload
    // Cleared before stop(); the journal is opened only after the history has stopped.
    g_history = nullptr;
    history.stop();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(options.journalPath.c_str(), &db), SQLITE_OK);
    // Turns each result row into one string with columns joined by "|" and SQL NULL written as
    // "NULL", so expected rows compare as plain strings.
    const auto rows = [db](const char* sql) {
        std::vector<std::string> out;
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto* text = sqlite3_column_text(stmt, c);
                row += std::string(c ? "|" : "") +
                       (text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            out.push_back(row);
        }
        sqlite3_finalize(stmt);
        return out;
    };
    // One row per target, from the first send only; offset_x_mm is 0.25 times the index;
    // measured_at keeps the record's time with a "T" between date and clock.
    EXPECT_EQ(rows("SELECT station, camera, measured_at, target, retcode, offset_x_mm FROM "
                   "measurements ORDER BY target"),
              (std::vector<std::string>{"st1|192.168.1.100|2021-03-04T05:06:07.089|0|0|0.0",
                                        "st1|192.168.1.100|2021-03-04T05:06:07.089|1|4|0.25",
                                        "st1|192.168.1.100|2021-03-04T05:06:07.089|2|0|0.5"}));
    // Every image outcome has a row: the resend is "existed", and the second found image, whose
    // offset 5 plus 10 bytes reaches 15 on a 10-byte payload, "failed" with no file name.
    EXPECT_EQ(rows("SELECT trgsrc, file_name, bytes, outcome, reason FROM images ORDER BY id"),
              (std::vector<std::string>{"14|2021.03.04.05.06.07.089.jpg|10|stored|NULL",
                                        "14|2021.03.04.05.06.07.089.jpg|10|existed|NULL",
                                        "13|2021.03.04.05.06.08.000.jpg|10|stored|NULL",
                                        "13||10|failed|beyond the payload"}));
    sqlite3_close(db);
}

TEST(RecordImageName, TimeBecomesASafeFileName)
{
    struct Case {
        const char* time;
        uint32_t index;
        const char* name;
        bool usable;
        bool unsafe; // a character was replaced by "_"
    };
    // Unusable names are those built only from separators, e.g. "- :" at index 2 gives
    // "..._2.jpg"; "./" stays usable because its "/" is replaced. Non-ASCII characters pass
    // unchanged, and 0x7f is replaced like a control character.
    const Case cases[] = {
        {"2021-03-04 05:06:07.089", 0, "2021.03.04.05.06.07.089.jpg", true, false},
        {"2021-03-04 05:06:07.089", 1, "2021.03.04.05.06.07.089_1.jpg", true, false},
        {"2021-03-04 05:06:07.089", 12, "2021.03.04.05.06.07.089_12.jpg", true, false},
        {"20210304", 0, "20210304.jpg", true, false},
        {"../x", 0, ".._x.jpg", true, true},
        {"a\\b/c", 0, "a_b_c.jpg", true, true},
        {"tab\there\x7f", 0, "tab_here_.jpg", true, true},
        {"靶标", 0, "靶标.jpg", true, false},
        {"", 0, ".jpg", false, false},
        {"..", 0, "...jpg", false, false},
        {"- :", 2, "..._2.jpg", false, false},
        {"./", 0, "._.jpg", true, true},
    };
    for (const Case& c : cases) {
        std::string name;
        // Starts true, so each case shows that the function set it, including to false.
        bool replaced = true;
        EXPECT_EQ(recordImageName(c.time, c.index, name, &replaced), c.usable) << c.time;
        EXPECT_EQ(name, c.name) << c.time;
        EXPECT_EQ(replaced, c.unsafe) << c.time;
    }
}
