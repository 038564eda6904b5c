// The configuration store and the control method catalogue, without sockets.

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/ScratchDir.h"
#include <unistd.h>

#include "sim/ControlHandler.h"
#include "sim/ControlStore.h"

using namespace camsim;

namespace {

// The third store argument matches the number of default targets the tests expect: 4 here and 2 in
// the file test below. Every roi bottom stays under the 1536 given here.
class ControlTest : public ::testing::Test {
protected:
    ControlStore store{2048, 1536, 4};
    FaultSet faults;
    ControlHandler handler{store, faults};

    // Every request goes through the handler with true as the second argument. Only the
    // bad-request test passes false, and it does so with a null request.
    ControlOutcome call(const Json::Value& request) { return handler.handle(request, true); }
    ControlOutcome call(const char* method)
    {
        Json::Value request;
        request["method"] = method;
        return call(request);
    }
    ControlOutcome set(const char* method, const char* key, const Json::Value& body)
    {
        Json::Value request;
        request["method"] = method;
        request[key] = body;
        return call(request);
    }
};

TEST_F(ControlTest, DefaultsCarryMembersTheClientDoesNotKnow)
{
    const Json::Value doc = store.document();
    // The defaults must hold members the test never sets, so a read-modify-write client sends them
    // back untouched. The odd key is used exactly as the store spells it.
    EXPECT_EQ(doc["network_cfg"]["adpeters"].size(), 2u);
    EXPECT_GE(doc["upload_cfg"]["hosts"].size(), 3u);
    EXPECT_TRUE(doc["exposure_cfg"]["power_sync"].isMember("offset_us"));
    const Json::Value& targets = doc["tpd_cfg"]["targets"];
    ASSERT_EQ(targets.size(), 4u);
    for (const Json::Value& t : targets) {
        EXPECT_TRUE(t.isMember("name"));
        EXPECT_TRUE(t.isMember("enable"));
        EXPECT_LT(t["roi"]["left"].asInt(), t["roi"]["right"].asInt());
        EXPECT_GT(t["roi"]["left"].asInt(), 0);
        EXPECT_LT(t["roi"]["bottom"].asInt(), 1536);
    }
    EXPECT_EQ(targets[0]["type"].asInt(), 0);
    EXPECT_EQ(targets[1]["type"].asInt(), 1);
}

// A get must echo its method, code 0 and "successed", and carry a body equal to the stored object.
// An empty changedKey shows that a get marks nothing as changed.
TEST_F(ControlTest, EveryGetAnswersWithItsBodyKey)
{
    const std::pair<const char*, const char*> gets[] = {
        {"get_configure_network", "network_cfg"}, {"get_configure_exposure", "exposure_cfg"},
        {"get_configure_upload", "upload_cfg"},   {"get_configure_siteinfo", "siteinfo"},
        {"get_configure_video", "video_cfg"},     {"get_configure_trigger", "trigger_cfg"},
        {"get_configure_tpd", "tpd_cfg"}};
    for (const auto& [method, key] : gets) {
        SCOPED_TRACE(method);
        const ControlOutcome out = call(method);
        EXPECT_EQ(out.ack["method"].asString(), method);
        EXPECT_EQ(out.ack["code"], 0);
        EXPECT_EQ(out.ack["msg"].asString(), "successed");
        EXPECT_TRUE(out.ack[key].isObject());
        EXPECT_EQ(out.ack[key], store.object(key));
        EXPECT_TRUE(out.changedKey.empty());
    }
}

// The client's read-modify-write is followed here. Members it never touched (retry_interval, the
// address of host 2, keepAlive, upload_images) survive only because the whole object read earlier
// is written back.
TEST_F(ControlTest, ReadModifyWriteKeepsUnknownKeys)
{
    // What the client does to announce itself: read, change host 0, write the whole object.
    Json::Value upload = call("get_configure_upload").ack["upload_cfg"];
    upload["hosts"][0]["enable"] = 1;
    upload["hosts"][0]["addr"] = "127.0.0.1";
    upload["hosts"][0]["port"] = 17001;
    // A successful set names the changed object in changedKey.
    const ControlOutcome out = set("set_configure_upload", "upload_cfg", upload);
    EXPECT_EQ(out.ack["code"], 0);
    EXPECT_EQ(out.changedKey, "upload_cfg");

    const Json::Value stored = call("get_configure_upload").ack["upload_cfg"];
    EXPECT_EQ(stored["hosts"][0]["addr"].asString(), "127.0.0.1");
    EXPECT_EQ(stored["hosts"][0]["retry_interval"], 1);
    EXPECT_EQ(stored["hosts"][2]["addr"].asString(), "0.0.0.0");
    EXPECT_EQ(stored["platform"]["keepAlive"], 30);
    EXPECT_EQ(stored["upload_images"], 1);
}

// Two different set rules are tested. video_cfg is stored exactly as given, while tpd_cfg takes
// the members that were sent and keeps the rest.
TEST_F(ControlTest, SetReplacesTheObjectButTpdMerges)
{
    // A set stores what it was given, so a client that drops a key is seen dropping it.
    Json::Value video;
    video["mjpeg_resolution"] = "1/16";
    video["mjpeg_quality"] = 90;
    set("set_configure_video", "video_cfg", video);
    EXPECT_EQ(store.object("video_cfg"), video);

    // The target save carries only "targets"; the detection settings must survive it.
    Json::Value targetsOnly;
    targetsOnly["targets"] = Json::Value(); // an empty list is written as null
    EXPECT_EQ(set("set_configure_tpd", "tpd_cfg", targetsOnly).ack["code"], 0);
    const Json::Value tpd = store.object("tpd_cfg");
    // The null list replaces the targets, yet queue_size and algorithm keep their defaults.
    EXPECT_TRUE(tpd["targets"].isNull());
    EXPECT_EQ(tpd["queue_size"], 8);
    EXPECT_EQ(tpd["algorithm"].asString(), "ellipse_fit");
}

// An order is reported through the outcome flags rather than through changedKey: trigger sets only
// trigger, and reboot sets reboot.
TEST_F(ControlTest, OrdersAreAcknowledgedAndReported)
{
    Json::Value trigger;
    trigger["method"] = "trigger";
    trigger["trigger_info"]["lane"] = 1;
    const ControlOutcome t = call(trigger);
    EXPECT_EQ(t.ack["code"], 0);
    EXPECT_TRUE(t.trigger);
    EXPECT_FALSE(t.reboot);
    const ControlOutcome r = call("reboot");
    EXPECT_EQ(r.ack["method"].asString(), "reboot");
    EXPECT_TRUE(r.reboot);
}

// Six malformed requests each get a nonzero code. The document is compared at the end to show that
// none of them changed anything.
TEST_F(ControlTest, BadRequestsGetNonZeroCodesAndChangeNothing)
{
    const Json::Value before = store.document();
    // An unknown method is still answered under its own name, with a string msg.
    const ControlOutcome unknown = call("get_configure_everything");
    EXPECT_EQ(unknown.ack["method"].asString(), "get_configure_everything");
    EXPECT_NE(unknown.ack["code"].asInt(), 0);
    EXPECT_TRUE(unknown.ack["msg"].isString());

    EXPECT_NE(handler.handle(Json::Value(), false).ack["code"].asInt(), 0);
    Json::Value noMethod;
    noMethod["methd"] = "get_configure_tpd";
    EXPECT_NE(call(noMethod).ack["code"].asInt(), 0);
    Json::Value numericMethod;
    numericMethod["method"] = 5;
    EXPECT_NE(call(numericMethod).ack["code"].asInt(), 0);

    // A body that is not an object is refused. So is a set request with no body member at all.
    EXPECT_NE(set("set_configure_network", "network_cfg", Json::Value("text")).ack["code"].asInt(),
              0);
    EXPECT_NE(call("set_configure_exposure").ack["code"].asInt(), 0); // no body at all
    EXPECT_EQ(store.document(), before);
}

TEST_F(ControlTest, AckFaults)
{
    // Each fault is switched off again before the next check, so the two faults never combine.
    faults.set(Fault::AckOtherMethod, true);
    const ControlOutcome other = call("get_configure_upload");
    EXPECT_NE(other.ack["method"].asString(), "get_configure_upload");
    EXPECT_EQ(other.ack["code"], 0);
    faults.set(Fault::AckOtherMethod, false);

    faults.set(Fault::NonzeroCode, true);
    Json::Value site = store.object("siteinfo");
    site["name"] = "changed";
    // Under NonzeroCode the refused set still names its method. It leaves the store and changedKey
    // untouched, and a trigger order is no longer reported either.
    const ControlOutcome refused = set("set_configure_siteinfo", "siteinfo", site);
    EXPECT_NE(refused.ack["code"].asInt(), 0);
    EXPECT_EQ(refused.ack["method"].asString(), "set_configure_siteinfo");
    EXPECT_TRUE(refused.changedKey.empty());
    EXPECT_EQ(store.object("siteinfo")["name"].asString(), "camera");
    EXPECT_FALSE(call("trigger").trigger);
}

TEST(ControlStoreFile, StateSurvivesARestartAndABadFileIsRefused)
{
    const testsupport::ScratchDir dir("camsim-state");
    const std::string path = dir.file("camera.json");
    std::string error;
    {
        // The store is saved inside a block and a second store is built afterwards, so load reads
        // only the file and no shared state.
        ControlStore store(640, 480, 2);
        Json::Value site = store.object("siteinfo");
        site["name"] = "bridge 7";
        ASSERT_TRUE(store.replaceObject("siteinfo", site));
        ASSERT_TRUE(store.save(path, error)) << error;
    }
    ControlStore again(640, 480, 2);
    ASSERT_TRUE(again.load(path, error)) << error;
    EXPECT_EQ(again.object("siteinfo")["name"].asString(), "bridge 7");
    // Two targets show that the objects not saved over come back with their defaults.
    EXPECT_EQ(again.object("tpd_cfg")["targets"].size(), 2u);

    // The temporary stream truncates the file and writes a cut-off document. The stream is closed
    // at the end of the statement, before load opens the file.
    std::ofstream(path) << "{\"siteinfo\": {\"name\": ";
    ControlStore fresh(640, 480, 2);
    // A file that does not parse is refused as a whole and leaves the defaults in place.
    EXPECT_FALSE(fresh.load(path, error));
    EXPECT_EQ(fresh.object("siteinfo")["name"].asString(), "camera");

    // Objects of the wrong kind in a state file are ignored, known ones taken.
    std::ofstream(path) << "{\"siteinfo\": 5, \"video_cfg\": {\"mjpeg_resolution\": \"1/1\"}, "
                           "\"extra\": {}}";
    // A file that parses is accepted: a known object of the wrong kind is skipped, a known object
    // is taken, and an unknown key is not added.
    ASSERT_TRUE(fresh.load(path, error));
    EXPECT_EQ(fresh.object("siteinfo")["name"].asString(), "camera");
    EXPECT_EQ(fresh.object("video_cfg")["mjpeg_resolution"].asString(), "1/1");
    EXPECT_TRUE(fresh.object("extra").isNull());
}

} // namespace
