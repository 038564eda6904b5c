// The device commands against the simulated camera (and, for acknowledgements the simulator
// never sends, a scripted peer). The commands always connect to CONTROL_PORT, so every peer
// listens on that fixed port: these tests run alone (RESOURCE_LOCK torvex_fixed_ports).

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptedCamera.h"
#include "TestSupport.h"
#include "config/CameraCommands.h"
#include "link/Ports.h"
#include "runtime/HLog.h"
#include "runtime/JsonAccess.h"
#include "runtime/RunState.h"
#include "sim/CameraSim.h"

namespace {

// Installs the log environment once, during static initialisation and so before any test, which
// lets the tests collect the logged lines with takeLoggedLines; the bool exists only to carry the
// call.
[[maybe_unused]] const bool g_logInstalled = (installLogEnvironment(), true);

// The camera listens on 127.0.0.2; the route to it leaves from 127.0.0.1, so the record host
// the client announces differs from the camera's address.
constexpr const char* CAMERA_ADDRESS = "127.0.0.2";
// The address every record-host write is expected to carry;
// RecordHostWithoutUsableHostsWritesOneHost checks that it differs from the camera's.
constexpr const char* CLIENT_ADDRESS = "127.0.0.1";

// A parse error fails the running test through EXPECT_TRUE but still returns what the reader left
// in value, so the test goes on.
Json::Value parse(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
    return value;
}

// ---- The thirteen commands and their log texts -------------------------------------------

struct Expected {
    // The log level expected for the line: LOG_DBG for dumps, LOG_MSG for success texts.
    int level;
    std::string text;
    bool prefixOnly = false; // dumps: only their start is fixed
};

// A dump is expected at debug level and is matched only by its start, since the styled body that
// follows depends on the camera's configuration.
Expected dump(const std::string& start)
{
    return {LOG_DBG, start, true};
}
// A success line is expected at message level and must match exactly.
Expected msg(const std::string& text)
{
    return {LOG_MSG, text};
}

// One row per command: how to run it, which exchanges it makes, and the exact texts it logs on
// success and on each failure path; a failure text is empty where that path cannot occur.
struct CommandCase {
    std::string name;
    std::function<bool()> run; // the command's result; true for commands without one
    // Tells the failure tests whether run's return value means anything; commands returning void
    // have run return true regardless.
    bool hasResult;
    std::string readMethod;  // empty for orders and camera_set_tpd
    std::string writeMethod; // empty for plain reads
    std::vector<Expected> success;
    std::string connectFailed;
    std::string readFailed;
    std::string writeFailed;

    // The text of the first exchange's failure.
    const std::string& firstFailure() const
    {
        // A command without a read starts with its write, so the first failure it can log is the
        // write's.
        return readMethod.empty() ? writeFailed : readFailed;
    }
    // Used to find the low-level error or warning line naming the method that failed first.
    const std::string& firstMethod() const { return readMethod.empty() ? writeMethod : readMethod; }
};

const std::vector<CommandCase>& allCommands()
{
    // Built once and run in this order. The texts must match byte for byte, including the
    // full-width colon in the exposure dumps, the connect text of camera_set_exposure that names
    // no method, and camera_get_exposure logging its success before its dump.
    static const std::vector<CommandCase> cases = {
        {"camera_trigger",
         [] {
             camera_trigger();
             return true;
         },
         false,
         "",
         "trigger",
         {msg("trigger successed.")},
         "connect host failed. trigger failed.",
         "",
         "trigger failed."},
        {"camera_reboot",
         [] {
             camera_reboot();
             return true;
         },
         false,
         "",
         "reboot",
         {msg("reboot successed.")},
         "connect host failed. reboot failed.",
         "",
         "reboot failed."},
        {"camera_get_network",
         [] {
             Json::Value out;
             return camera_get_network(out);
         },
         true,
         "get_configure_network",
         "",
         {dump("get_configure_network: {"), msg("get_configure_network successed.")},
         "connect host failed. get_configure_network failed.",
         "get_configure_network failed.",
         ""},
        {"camera_set_exposure",
         [] {
             // Every argument lies inside its range (see
             // ExposureWritesOnlyArgumentsInsideTheirRanges), so the command goes on to write.
             camera_set_exposure(1, 10000, 16, 100, 0);
             return true;
         },
         false,
         "get_configure_exposure",
         "set_configure_exposure",
         {dump("get_configure_exposure： {"), dump("set_configure_exposure： {"),
          msg("set_configure_exposure successed.")},
         "connect host failed.",
         "get_configure_exposure failed.",
         "set_configure_exposure failed."},
        {"camera_get_exposure",
         [] {
             int32_t a = 0, s = 0, g = 0, b = 0, i = 0;
             camera_get_exposure(a, s, g, b, i);
             return true;
         },
         false,
         "get_configure_exposure",
         "",
         {msg("get_configure_exposure successed."), dump("get_configure_exposure： {")},
         "connect host failed. get_configure_exposure failed.",
         "get_configure_exposure failed.",
         ""},
        {"camera_get_upload",
         [] {
             Json::Value out;
             return camera_get_upload(out);
         },
         true,
         "get_configure_upload",
         "",
         {dump("get_configure_upload: {"), msg("get_configure_upload successed.")},
         "connect host failed. get_configure_upload failed.",
         "get_configure_upload failed.",
         ""},
        {"camera_set_record_host",
         [] { return camera_set_record_host(); },
         true,
         "get_configure_upload",
         "set_configure_upload",
         {msg("set_configure_upload successed.")},
         "connect host failed. set_configure_upload failed.",
         "get_configure_upload failed.",
         "set_configure_upload failed."},
        {"camera_set_siteinfo",
         [] {
             camera_set_siteinfo();
             return true;
         },
         false,
         "get_configure_siteinfo",
         "set_configure_siteinfo",
         {dump("set_configure_siteinfo: {"), msg("set_configure_siteinfo successed.")},
         "connect host failed. set_configure_siteinfo failed.",
         "get_configure_siteinfo failed.",
         "set_configure_siteinfo failed."},
        {"camera_get_trigger",
         [] {
             camera_get_trigger();
             return true;
         },
         false,
         "get_configure_trigger",
         "",
         {msg("get_configure_trigger successed.")},
         "connect host failed. get_configure_trigger failed.",
         "get_configure_trigger failed.",
         ""},
        {"camera_set_video",
         [] {
             camera_set_video();
             return true;
         },
         false,
         "get_configure_video",
         "set_configure_video",
         {msg("set_configure_video successed.")},
         "connect host failed. set_configure_video failed.",
         "get_configure_video failed.",
         "set_configure_video failed."},
        {"camera_get_tpd",
         [] {
             camera_get_tpd();
             return true;
         },
         false,
         "get_configure_tpd",
         "",
         {msg("get_configure_tpd successed.")},
         "connect host failed. get_configure_tpd failed.",
         "get_configure_tpd failed.",
         ""},
        {"camera_set_trigger",
         [] {
             camera_set_trigger();
             return true;
         },
         false,
         "get_configure_trigger",
         "set_configure_trigger",
         {msg("set_configure_trigger successed.")},
         "connect host failed. set_configure_trigger failed.",
         "get_configure_trigger failed.",
         "set_configure_trigger failed."},
        {"camera_set_tpd",
         [] {
             // camera_set_tpd is handed an object holding only an empty targets array.
             Json::Value targetsOnly(Json::objectValue);
             targetsOnly["targets"] = Json::Value(Json::arrayValue);
             camera_set_tpd(targetsOnly);
             return true;
         },
         false,
         "",
         "set_configure_tpd",
         {msg("set_configure_tpd successed.")},
         "connect host failed. set_configure_tpd failed.",
         "",
         "set_configure_tpd failed."},
    };
    return cases;
}

// Both the count and the order of lines must agree; rfind(text, 0) == 0 is a starts-with test for
// dumps.
void expectLines(const std::vector<LoggedLine>& actual, const std::vector<Expected>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i) + ": " + actual[i].text.substr(0, 80));
        EXPECT_EQ(actual[i].level, expected[i].level);
        if (expected[i].prefixOnly) {
            // rfind with position 0 can only find the text at the very start of the line, so a
            // result of 0 proves the prefix.
            EXPECT_EQ(actual[i].text.rfind(expected[i].text, 0), 0u);
        } else {
            EXPECT_EQ(actual[i].text, expected[i].text);
        }
    }
}

// Drops debug lines so that only message, warning and error lines are compared.
std::vector<LoggedLine> withoutDumps(const std::vector<LoggedLine>& lines)
{
    std::vector<LoggedLine> kept;
    for (const LoggedLine& line : lines) {
        if (line.level != LOG_DBG)
            kept.push_back(line);
    }
    return kept;
}

// ---- The keys each read-modify-write command owns ------------------------------------------

struct RmwCase {
    std::string name;
    // The member of both the read reply and the write request that holds the configuration object.
    std::string bodyKey;
    std::string readMethod;
    std::string writeMethod;
    std::function<bool()> run;
    // The command's own changes, applied to the object it read.
    std::function<void(Json::Value&)> apply;
};

// The five members the trigger command writes into each io trigger element; the first element gets
// a capture count of 2 and the second 1.
void setIoTrigger(Json::Value& trigger, int captureCount)
{
    trigger["enable"] = 1;
    trigger["capture_cnt"] = captureCount;
    trigger["capture_interval"] = 100;
    trigger["enable_cst"] = 0;
    trigger["cst_io_level"] = 1;
}

const std::vector<RmwCase>& rmwCommands()
{
    static const std::vector<RmwCase> cases = {
        {"camera_set_exposure", "exposure_cfg", "get_configure_exposure", "set_configure_exposure",
         [] {
             // Every argument is in range, so each key the command owns is written; power_sync is
             // rewritten to these fixed values whatever the arguments are.
             camera_set_exposure(0, 20000, 3, 150, 1);
             return true;
         },
         [](Json::Value& c) {
             c["auto_exp"] = 0;
             c["max_shutter"] = 20000;
             c["max_gain"] = 3;
             c["brightness"] = 150;
             c["ircut"] = 1;
             c["power_sync"]["mode"] = "close";
             c["power_sync"]["frequency"] = "50HZ";
             c["power_sync"]["phase"] = 90;
         }},
        {"camera_set_record_host", "upload_cfg", "get_configure_upload", "set_configure_upload",
         [] { return camera_set_record_host(); },
         [](Json::Value& c) {
             // Only the first host's enable, addr and port are set; any other member of that
             // element is kept.
             Json::Value& host = c["hosts"][0];
             host["enable"] = 1;
             host["addr"] = CLIENT_ADDRESS;
             host["port"] = 17001;
         }},
        {"camera_set_siteinfo", "siteinfo", "get_configure_siteinfo", "set_configure_siteinfo",
         [] {
             camera_set_siteinfo();
             return true;
         },
         [](Json::Value& c) {
             c["name"] = "TORVEX";
             c["number"] = "111111";
             c["device_num"] = "222222";
             c["diretcion_num"] = "out";
             // The coordinates are the float values widened to double, not the shorter decimal
             // literals; SiteinfoSendsTheFixedCoordinatesToTheLastBit shows why.
             c["longitude"] = 1.111111044883728;
             c["latitude"] = 2.222222328186035;
         }},
        {"camera_set_video", "video_cfg", "get_configure_video", "set_configure_video",
         [] {
             camera_set_video();
             return true;
         },
         [](Json::Value& c) {
             c["mjpeg_resolution"] = "1/4";
             c["mjpeg_quality"] = 90;
         }},
        {"camera_set_trigger", "trigger_cfg", "get_configure_trigger", "set_configure_trigger",
         [] {
             // camera_set_trigger takes auto_trigger from g_autoTrigger and the video trigger's
             // enable from g_videoTrigger, so the globals are set before it runs.
             g_autoTrigger = 30;
             g_videoTrigger = 1;
             camera_set_trigger();
             return true;
         },
         [](Json::Value& c) {
             setIoTrigger(c["io_triggers"][0], 2);
             setIoTrigger(c["io_triggers"][1], 1);
             c["video_trigger"]["enable"] = 1;
             c["auto_trigger"] = 30;
         }},
    };
    return cases;
}

// Compares two bodies; doubles must match to the last bit, which Json::Value's == does.
void expectBody(const Json::Value& actual, const Json::Value& expected)
{
    // On a mismatch, both bodies are printed styled so that the differing member can be found.
    EXPECT_EQ(actual, expected) << "sent:\n"
                                << jsonStyled(actual) << "expected:\n"
                                << jsonStyled(expected);
}

bool descriptorsSettle(int expected)
{
    // The peer's end of a connection closes a moment after the client's; give it time.
    for (int i = 0; i < 300; ++i) {
        // Up to 300 polls 10 ms apart, about 3 s, followed by one last check.
        if (openDescriptorCount() == expected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return openDescriptorCount() == expected;
}

// Every fixture checks, after the test, that no command left a socket or descriptor behind.
class DescriptorCheck : public testing::Test {
protected:
    void recordBaseline()
    {
        // Drains earlier log lines and records the descriptor count after the fixture's own
        // sockets exist, so those sockets are part of the baseline.
        takeLoggedLines();
        m_descriptors = openDescriptorCount();
    }

    void checkNothingLeftOpen()
    {
        // No control connection may stay open after a command, including on its failure paths.
        EXPECT_EQ(socketsToPort(CONTROL_PORT), 0) << "a control connection is still open";
        EXPECT_TRUE(descriptorsSettle(m_descriptors))
            << "descriptors before: " << m_descriptors << ", after: " << openDescriptorCount();
    }

    int m_descriptors = 0;
};

class CameraCommandsTest : public DescriptorCheck {
protected:
    void SetUp() override
    {
        // The commands connect to this address on the fixed CONTROL_PORT, so the simulator binds
        // there; its video port is set to 0 and its own log output is discarded.
        setCameraIp(CAMERA_ADDRESS);
        SimOptions options;
        options.bindAddress = CAMERA_ADDRESS;
        options.controlPort = CONTROL_PORT;
        options.videoPort = 0;
        options.logSink = [](const std::string&) {};
        m_sim = std::make_unique<CameraSim>(options);
        ASSERT_TRUE(m_sim->start());
        // The globals are reset so each test starts from the same values, whatever an earlier test
        // left behind.
        g_autoTrigger = 0;
        g_videoTrigger = 0;
        g_tpdConfig = Json::Value();
        // The baseline is taken last, after the simulator is listening.
        recordBaseline();
    }

    void TearDown() override
    {
        // The check runs before the simulator is destroyed, because its sockets were counted in
        // the baseline.
        checkNothingLeftOpen();
        m_sim.reset();
    }

    // Runs one command and returns its own log lines.
    std::vector<LoggedLine> runLogged(const std::function<bool()>& run, bool* result = nullptr)
    {
        // Drains the log first, so only the lines logged by this command are passed through
        // commandLines.
        takeLoggedLines();
        const bool ok = run();
        if (result)
            *result = ok;
        return commandLines(takeLoggedLines());
    }

    std::unique_ptr<CameraSim> m_sim;
};

// ---- Success paths --------------------------------------------------------------------------

TEST_F(CameraCommandsTest, EachCommandLogsItsSuccessTexts)
{
    // Every command runs in table order against the one simulator of this test.
    for (const CommandCase& command : allCommands()) {
        SCOPED_TRACE(command.name);
        bool ok = false;
        const auto lines = runLogged(command.run, &ok);
        EXPECT_TRUE(ok);
        expectLines(lines, command.success);
        if (!command.writeMethod.empty()) {
            // Each write method appears in only one row, so a count of 1 means the command wrote
            // exactly once.
            EXPECT_EQ(m_sim->requestCount(command.writeMethod), 1);
        }
    }
}

TEST_F(CameraCommandsTest, ReadModifyWriteSendsBackEveryKeyItDoesNotOwn)
{
    // Keys the client has never heard of, nested too, must come back exactly as read.
    const Json::Value foreign = parse(R"({"mode": "x", "levels": [1, 2.5, {"deep": true}]})");
    for (const RmwCase& command : rmwCommands()) {
        SCOPED_TRACE(command.name);
        // Starts from what the simulator holds and adds foreign members, both top-level and
        // nested.
        Json::Value before = m_sim->configObject(command.bodyKey);
        before["vendor_ext"] = foreign;
        before["vendor_flag"] = -7;
        // A richer power_sync shows that the command sets mode, frequency and phase but keeps
        // offset_us and source.
        if (command.bodyKey == "exposure_cfg")
            before["power_sync"] = parse(R"({"mode": "open", "frequency": "60HZ", "phase": 0,
                                            "offset_us": 12, "source": "line"})");
        // 1/1 differs from the 1/4 the command writes, so the write is visible.
        if (command.bodyKey == "video_cfg")
            before["mjpeg_resolution"] = "1/1";
        ASSERT_TRUE(m_sim->setConfigObject(command.bodyKey, before));

        ASSERT_TRUE(command.run());
        // The expected body is exactly what was read plus the command's own changes.
        Json::Value expected = before;
        command.apply(expected);
        // Guards against a case in which expected equals before and the check would prove nothing.
        ASSERT_NE(expected, before) << "the case must change something";
        expectBody(m_sim->lastRequest(command.writeMethod)[command.bodyKey], expected);
    }
}

TEST_F(CameraCommandsTest, SiteinfoSendsTheFixedCoordinatesToTheLastBit)
{
    camera_set_siteinfo();
    const Json::Value site = m_sim->lastRequest("set_configure_siteinfo")["siteinfo"];
    // Exact equality, so the coordinates must match to the last bit.
    EXPECT_EQ(site["longitude"].asDouble(), 1.111111044883728);
    EXPECT_EQ(site["latitude"].asDouble(), 2.222222328186035);
    // Not the double literals: those differ from the widened floats in the eighth decimal.
    EXPECT_NE(site["longitude"].asDouble(), 1.111111);
    EXPECT_NE(site["latitude"].asDouble(), 2.222222);
    EXPECT_EQ(site["name"].asString(), "TORVEX");
}

TEST_F(CameraCommandsTest, ExposureWritesOnlyArgumentsInsideTheirRanges)
{
    struct Row {
        const char* key;
        int32_t value;
        bool written;
    };
    // Each range is tested at both ends and one step beyond: shutter 100 to 30000, gain 1 to 30,
    // brightness 10 to 180; for auto_exp and ircut, only -1 against 0 is tested.
    const Row rows[] = {
        {"max_shutter", 99, false},   {"max_shutter", 100, true},
        {"max_shutter", 30000, true}, {"max_shutter", 30001, false},
        {"max_gain", 0, false},       {"max_gain", 1, true},
        {"max_gain", 30, true},       {"max_gain", 31, false},
        {"brightness", 9, false},     {"brightness", 10, true},
        {"brightness", 180, true},    {"brightness", 181, false},
        {"auto_exp", -1, false},      {"auto_exp", 0, true},
        {"ircut", -1, false},         {"ircut", 0, true},
    };
    // Values no argument of the table equals, so a write is always visible.
    const Json::Value camera =
        parse(R"({"auto_exp": 7, "max_shutter": 5000, "max_gain": 16, "brightness": 100,
                  "ircut": 7, "power_sync": {"mode": "open"}})");
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.value));
        // The configuration is reset for every row, since the previous row's write changed it.
        ASSERT_TRUE(m_sim->setConfigObject("exposure_cfg", camera));
        // Every other argument is out of its range, so only the row's key may change.
        std::map<std::string, int32_t> args = {{"auto_exp", -1},
                                               {"max_shutter", 99},
                                               {"max_gain", 0},
                                               {"brightness", 9},
                                               {"ircut", -1}};
        // Only the row's argument may be in range; all the others keep the out-of-range values
        // above.
        args[row.key] = row.value;
        camera_set_exposure(args["auto_exp"], args["max_shutter"], args["max_gain"],
                            args["brightness"], args["ircut"]);

        Json::Value expected = camera;
        // A rejected argument leaves the camera's value as read.
        if (row.written)
            expected[row.key] = row.value;
        // power_sync is rewritten even when no argument is written.
        expected["power_sync"]["mode"] = "close";
        expected["power_sync"]["frequency"] = "50HZ";
        expected["power_sync"]["phase"] = 90;
        expectBody(m_sim->lastRequest("set_configure_exposure")["exposure_cfg"], expected);
    }
}

TEST_F(CameraCommandsTest, RecordHostWithoutUsableHostsWritesOneHost)
{
    // Whatever the camera held, hosts becomes this single element.
    const Json::Value expectedHosts =
        parse(R"([{"enable": 1, "addr": "127.0.0.1", "port": 17001}])");
    // Each upload lacks a usable host list: no member at all, an empty array, a non-array, or an
    // element that is not an object.
    const char* uploads[] = {
        R"({"platform": {"enable": 0, "devNo": "7"}})", // no "hosts" at all
        R"({"hosts": [], "platform": {"enable": 0}})",
        R"({"hosts": "none"})", // the camera sent something that is no array
        R"({"hosts": [5]})",    // nor is its element an object
    };
    for (const char* upload : uploads) {
        SCOPED_TRACE(upload);
        ASSERT_TRUE(m_sim->setConfigObject("upload_cfg", parse(upload)));
        ASSERT_TRUE(camera_set_record_host());
        const Json::Value sent = m_sim->lastRequest("set_configure_upload")["upload_cfg"];
        expectBody(sent["hosts"], expectedHosts);
        // Apart from hosts, the body sent must equal the body read.
        Json::Value rest = sent;
        rest.removeMember("hosts");
        Json::Value restBefore = parse(upload);
        restBefore.removeMember("hosts");
        expectBody(rest, restBefore);
    }
    // The announced address is this end of the control connection, not the camera's.
    EXPECT_NE(std::string(CLIENT_ADDRESS), cameraIp());
}

TEST_F(CameraCommandsTest, TriggerWriteExtendsShortIoTriggersToTwo)
{
    // io_triggers is either short, missing, not an array, or made of elements that are not
    // objects; video_trigger is either missing or not an object.
    const char* triggers[] = {
        R"({"io_triggers": [{"enable": 0, "debounce_ms": 20}], "auto_trigger": 5})",
        R"({"auto_trigger": 5})",
        R"({"io_triggers": {"enable": 0}, "video_trigger": [1]})",
        R"({"io_triggers": [3, "x"], "video_trigger": 4})",
    };
    Json::Value first = parse(R"({"enable": 1, "capture_cnt": 2, "capture_interval": 100,
                                  "enable_cst": 0, "cst_io_level": 1})");
    const Json::Value second = parse(R"({"enable": 1, "capture_cnt": 1, "capture_interval": 100,
                                         "enable_cst": 0, "cst_io_level": 1})");
    for (const char* trigger : triggers) {
        SCOPED_TRACE(trigger);
        ASSERT_TRUE(m_sim->setConfigObject("trigger_cfg", parse(trigger)));
        g_autoTrigger = 30;
        g_videoTrigger = 1;
        camera_set_trigger();
        const Json::Value sent = m_sim->lastRequest("set_configure_trigger")["trigger_cfg"];
        // Whatever was read, io_triggers goes out as an array of exactly two elements.
        ASSERT_TRUE(sent["io_triggers"].isArray());
        ASSERT_EQ(sent["io_triggers"].size(), 2u);
        Json::Value expectedFirst = first;
        // The pointer comparison identifies the first input, the only one whose first element is
        // an object the client keeps.
        if (trigger == triggers[0])
            expectedFirst["debounce_ms"] = 20; // a member of the element the client keeps
        expectBody(sent["io_triggers"][0], expectedFirst);
        expectBody(sent["io_triggers"][1], second);
        // video_trigger is replaced by an object holding only enable, whatever it was before.
        EXPECT_EQ(sent["video_trigger"], parse(R"({"enable": 1})"));
        EXPECT_EQ(sent["auto_trigger"], 30);
    }
}

TEST_F(CameraCommandsTest, ReadsHandOverWhatTheCameraHolds)
{
    ASSERT_TRUE(m_sim->setConfigObject(
        "trigger_cfg", parse(R"({"auto_trigger": 30, "video_trigger": {"enable": 1}})")));
    // camera_get_trigger stores auto_trigger and the video trigger's enable in the globals.
    camera_get_trigger();
    EXPECT_EQ(g_autoTrigger, 30);
    EXPECT_EQ(g_videoTrigger, 1);

    // The detection configuration needs the large channel both ways: the target list does not
    // fit 4096 bytes.
    Json::Value tpd = m_sim->configObject("tpd_cfg");
    // Enlarges the read reply beyond 4096 bytes.
    tpd["notes"] = std::string(12000, 'n');
    ASSERT_TRUE(m_sim->setConfigObject("tpd_cfg", tpd));
    camera_get_tpd();
    EXPECT_EQ(g_tpdConfig, tpd);
    EXPECT_GT(g_tpdConfig["targets"].size(), 0u);
    Json::Value save(Json::objectValue);
    save["targets"] = tpd["targets"];
    // Enlarges the write request in the same way; the sent body must still arrive whole and equal
    // save.
    save["notes"] = std::string(20000, 'm');
    takeLoggedLines();
    camera_set_tpd(save);
    EXPECT_TRUE(anyLine(takeLoggedLines(), LOG_MSG, "set_configure_tpd successed."));
    EXPECT_EQ(m_sim->lastRequest("set_configure_tpd")["tpd_cfg"], save);

    Json::Value network;
    ASSERT_TRUE(camera_get_network(network));
    // camera_get_network and camera_get_upload hand over the whole object the camera holds.
    EXPECT_EQ(network, m_sim->configObject("network_cfg"));
    Json::Value upload;
    ASSERT_TRUE(camera_get_upload(upload));
    EXPECT_EQ(upload, m_sim->configObject("upload_cfg"));

    ASSERT_TRUE(m_sim->setConfigObject(
        "exposure_cfg", parse(R"({"auto_exp": 1, "max_shutter": 30000, "max_gain": 30,
                                  "brightness": 180, "ircut": 1})")));
    // The -9 values are sentinels, so every value the command overwrites shows.
    int32_t autoExp = -9, shutter = -9, gain = -9, brightness = -9, ircut = -9;
    camera_get_exposure(autoExp, shutter, gain, brightness, ircut);
    EXPECT_EQ(autoExp, 1);
    EXPECT_EQ(shutter, 30000);
    EXPECT_EQ(gain, 30);
    EXPECT_EQ(brightness, 180);
    EXPECT_EQ(ircut, 1);
}

TEST_F(CameraCommandsTest, MembersOfTheWrongKindReadAsZeroAndAreRewritten)
{
    // Each member is of the wrong kind or out of reach: a string, a number beyond 32 bits, an
    // array, a negative brightness, and a power_sync that is a number; ircut is missing.
    ASSERT_TRUE(m_sim->setConfigObject(
        "exposure_cfg", parse(R"({"auto_exp": "on", "max_shutter": 1e12, "max_gain": [3],
                                  "brightness": -5, "power_sync": 7})")));
    int32_t autoExp = -9, shutter = -9, gain = -9, brightness = -9, ircut = -9;
    camera_get_exposure(autoExp, shutter, gain, brightness, ircut);
    EXPECT_EQ(autoExp, 0);
    EXPECT_EQ(shutter, 0);
    EXPECT_EQ(gain, 0);
    EXPECT_EQ(brightness, 0);
    EXPECT_EQ(ircut, 0); // missing

    // Every argument is out of range, so the wrong-kind members go back as read; only power_sync
    // is replaced with its fixed object.
    camera_set_exposure(-1, 99, 0, 9, -1);
    expectBody(m_sim->lastRequest("set_configure_exposure")["exposure_cfg"],
               parse(R"({"auto_exp": "on", "max_shutter": 1e12, "max_gain": [3],
                         "brightness": -5,
                         "power_sync": {"mode": "close", "frequency": "50HZ", "phase": 90}})"));

    // Nonzero globals show that the wrong-kind reads below overwrite them with 0.
    g_autoTrigger = 7;
    g_videoTrigger = 1;
    ASSERT_TRUE(m_sim->setConfigObject("trigger_cfg",
                                       parse(R"({"auto_trigger": "30", "video_trigger": 5})")));
    camera_get_trigger();
    EXPECT_EQ(g_autoTrigger, 0);
    EXPECT_EQ(g_videoTrigger, 0);
}

TEST_F(CameraCommandsTest, DumpsShowTheStyledObjectAndLongOnesAreCutNotLost)
{
    auto lines = runLogged([] {
        int32_t a = 0, s = 0, g = 0, b = 0, i = 0;
        camera_get_exposure(a, s, g, b, i);
        return true;
    });
    // camera_get_exposure logs its success first, so its dump is the second line.
    ASSERT_EQ(lines.size(), 2u);
    // The dump is the method, a full-width colon, a space and the styled object.
    EXPECT_EQ(lines[1].text,
              "get_configure_exposure： " + jsonStyled(m_sim->configObject("exposure_cfg")));

    // Compact on the wire it fits the 4096-byte channel; styled it is several times longer.
    Json::Value network = m_sim->configObject("network_cfg");
    // 1200 one-digit samples keep the compact body under 4096 bytes, while the styled text exceeds
    // 8000.
    for (int i = 0; i < 1200; ++i)
        network["samples"].append(i % 10);
    ASSERT_TRUE(m_sim->setConfigObject("network_cfg", network));
    const std::string full = "get_configure_network: " + jsonStyled(network);
    ASSERT_GT(full.size(), 8000u);

    lines = runLogged([] {
        Json::Value out;
        return camera_get_network(out);
    });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, LOG_DBG);
    // The dump is cut to between 4090 and 4095 characters, and what remains is the start of the
    // full text.
    EXPECT_GE(lines[0].text.size(), 4090u);
    EXPECT_LE(lines[0].text.size(), 4095u);
    EXPECT_EQ(lines[0].text, full.substr(0, lines[0].text.size()));
    EXPECT_EQ(lines[1].text, "get_configure_network successed.");
}

// ---- Failure paths ------------------------------------------------------------------------

TEST_F(CameraCommandsTest, NonZeroCodeFailsTheFirstExchangeAndNothingIsWritten)
{
    // With this fault every first exchange fails: the command logs only its failure text, and a
    // lower-level line gives the code and message.
    ASSERT_TRUE(m_sim->setFault("nonzero-code", true));
    for (const CommandCase& command : allCommands()) {
        SCOPED_TRACE(command.name);
        takeLoggedLines();
        const bool ok = command.run();
        const auto lines = takeLoggedLines();
        if (command.hasResult) {
            EXPECT_FALSE(ok);
        }
        expectLines(commandLines(lines), {{LOG_ERR, command.firstFailure()}});
        EXPECT_TRUE(
            anyLine(lines, LOG_ERR, command.firstMethod() + " error, code: 1, msg: device busy"));
        // For read-modify-write commands, a failed read must stop the write.
        if (!command.readMethod.empty()) {
            EXPECT_EQ(m_sim->requestCount(command.writeMethod), 0) << "a write after a failed read";
        }
    }
}

TEST_F(CameraCommandsTest, AckOfAnotherMethodFailsTheFirstExchangeAndNothingIsWritten)
{
    // With this fault the reply names another method; that is logged as a warning and fails the
    // exchange.
    ASSERT_TRUE(m_sim->setFault("ack-other-method", true));
    for (const CommandCase& command : allCommands()) {
        SCOPED_TRACE(command.name);
        takeLoggedLines();
        const bool ok = command.run();
        const auto lines = takeLoggedLines();
        if (command.hasResult) {
            EXPECT_FALSE(ok);
        }
        expectLines(commandLines(lines), {{LOG_ERR, command.firstFailure()}});
        EXPECT_TRUE(
            anyLine(lines, LOG_WRN,
                    "expect method: " + command.firstMethod() + ", but recv ack method is: "));
        if (!command.readMethod.empty()) {
            EXPECT_EQ(m_sim->requestCount(command.writeMethod), 0) << "a write after a failed read";
        }
    }
}

TEST_F(CameraCommandsTest, BrokenRepliesFailTheReadAndCloseTheConnection)
{
    // "silent" waits out the 5 s receive time-out: the path on which a socket is most easily
    // forgotten.
    for (const char* fault : {"close-mid-packet", "bad-json", "silent"}) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(m_sim->setFault(fault, true));
        takeLoggedLines();
        // camera_set_record_host returns false when its read fails.
        EXPECT_FALSE(camera_set_record_host());
        const auto lines = takeLoggedLines();
        expectLines(commandLines(lines), {{LOG_ERR, "get_configure_upload failed."}});
        EXPECT_TRUE(anyLine(lines, LOG_ERR, "tcp ctrl: get_configure_upload, failed."));
        EXPECT_EQ(m_sim->requestCount("set_configure_upload"), 0);
        // Checked inside the loop, so the silent case proves the socket is closed even after the
        // receive time-out.
        EXPECT_EQ(socketsToPort(CONTROL_PORT), 0);
        // The fault is cleared so that each iteration exercises one fault alone.
        ASSERT_TRUE(m_sim->setFault(fault, false));
    }
}

TEST_F(CameraCommandsTest, FailedReadsLeaveTheGlobalsAndOutputs)
{
    ASSERT_TRUE(m_sim->setFault("nonzero-code", true));
    // Values other than the ones the reads would return, so any change made by a failed read
    // shows.
    g_autoTrigger = 7;
    g_videoTrigger = 1;
    g_tpdConfig = parse(R"({"targets": [], "sentinel": 1})");
    const Json::Value tpdBefore = g_tpdConfig;
    camera_get_trigger();
    camera_get_tpd();
    EXPECT_EQ(g_autoTrigger, 7);
    EXPECT_EQ(g_videoTrigger, 1);
    EXPECT_EQ(g_tpdConfig, tpdBefore);

    int32_t autoExp = -9, shutter = -9, gain = -9, brightness = -9, ircut = -9;
    camera_get_exposure(autoExp, shutter, gain, brightness, ircut);
    for (int32_t out : {autoExp, shutter, gain, brightness, ircut})
        EXPECT_EQ(out, -9);
    // A string preset shows that a failed read leaves the output untouched.
    Json::Value network = "untouched";
    EXPECT_FALSE(camera_get_network(network));
    EXPECT_EQ(network, "untouched");
}

// ---- Acknowledgements the simulator never sends -------------------------------------------

class ScriptedCameraTest : public DescriptorCheck {
protected:
    void SetUp() override
    {
        setCameraIp(CAMERA_ADDRESS);
        // Non-default globals, so writes and reads against the scripted peer have visible effects.
        g_autoTrigger = 30;
        g_videoTrigger = 1;
        g_tpdConfig = Json::Value();
        recordBaseline();
    }

    // The scripted cameras are locals of each test and are destroyed before TearDown runs, so
    // their listening sockets are gone by the check.
    void TearDown() override { checkNothingLeftOpen(); }

    // Must be destroyed before the descriptor check: it holds a listening socket.
    std::unique_ptr<ScriptedCamera> start(ScriptedCamera::Script script)
    {
        // The script is called for each request and returns the acknowledgement to send.
        auto camera = std::make_unique<ScriptedCamera>(CAMERA_ADDRESS, CONTROL_PORT, script);
        EXPECT_TRUE(camera->listening());
        return camera;
    }
};

TEST_F(ScriptedCameraTest, ReadWithoutItsBodySendsOnlyTheCommandsOwnKeys)
{
    // An acknowledgement without the body, and one whose body is no object: both count as an
    // empty configuration.
    const std::vector<std::function<void(Json::Value&, const std::string&)>> bodies = {
        [](Json::Value&, const std::string&) {},
        [](Json::Value& ack, const std::string& key) { ack[key] = 5; },
    };
    // Variant 0 omits the body; variant 1 makes it the number 5.
    for (size_t variant = 0; variant < bodies.size(); ++variant) {
        for (const RmwCase& command : rmwCommands()) {
            SCOPED_TRACE(command.name + " variant " + std::to_string(variant));
            // A new peer for each case: it is destroyed at the end of the iteration, which frees
            // the fixed port for the next case.
            auto camera = start([&](const Json::Value& request) {
                const std::string method = request["method"].asString();
                Json::Value ack = ScriptedCamera::ack(method);
                if (method == command.readMethod)
                    bodies[variant](ack, command.bodyKey);
                return ack;
            });
            ASSERT_TRUE(command.run());
            // With nothing usable read, the expected body is an empty object plus only the
            // command's own keys.
            Json::Value expected(Json::objectValue);
            command.apply(expected);
            expectBody(camera->lastRequest(command.writeMethod)[command.bodyKey], expected);
        }
    }

    // Created after the loop's peers are gone; camera_set_video sends only its two keys.
    auto camera = start([](const Json::Value& request) {
        return ScriptedCamera::ack(request["method"].asString());
    });
    camera_set_video();
    expectBody(camera->lastRequest("set_configure_video")["video_cfg"],
               parse(R"({"mjpeg_resolution": "1/4", "mjpeg_quality": 90})"));
}

TEST_F(ScriptedCameraTest, ReadsWithoutTheirBodyYieldEmptyObjectsAndZeros)
{
    auto camera = start([](const Json::Value& request) {
        return ScriptedCamera::ack(request["method"].asString());
    });
    Json::Value network = "untouched";
    EXPECT_TRUE(camera_get_network(network));
    // A read without a body yields an empty object, not the untouched preset.
    EXPECT_EQ(network, Json::Value(Json::objectValue));
    Json::Value upload = "untouched";
    EXPECT_TRUE(camera_get_upload(upload));
    EXPECT_EQ(upload, Json::Value(Json::objectValue));
    camera_get_tpd();
    EXPECT_EQ(g_tpdConfig, Json::Value(Json::objectValue));
    camera_get_trigger();
    EXPECT_EQ(g_autoTrigger, 0);
    EXPECT_EQ(g_videoTrigger, 0);
    int32_t autoExp = -9, shutter = -9, gain = -9, brightness = -9, ircut = -9;
    camera_get_exposure(autoExp, shutter, gain, brightness, ircut);
    for (int32_t out : {autoExp, shutter, gain, brightness, ircut})
        EXPECT_EQ(out, 0);
}

TEST_F(ScriptedCameraTest, RefusedWriteLogsTheWriteFailure)
{
    for (const RmwCase& command : rmwCommands()) {
        SCOPED_TRACE(command.name);
        auto camera = start([&](const Json::Value& request) {
            const std::string method = request["method"].asString();
            // Only the write is refused, with code 5; the read returns an empty object as its
            // body.
            Json::Value ack = ScriptedCamera::ack(method, method == command.writeMethod ? 5 : 0);
            if (method == command.readMethod)
                ack[command.bodyKey] = Json::Value(Json::objectValue);
            return ack;
        });
        takeLoggedLines();
        const bool ok = command.run();
        const auto lines = takeLoggedLines();
        // Only camera_set_record_host reports the refusal through its result.
        if (command.name == "camera_set_record_host") {
            EXPECT_FALSE(ok);
        }
        const std::string writeFailed = command.writeMethod + " failed.";
        // Dumps are removed, since the read logs one before the write fails.
        expectLines(withoutDumps(commandLines(lines)), {{LOG_ERR, writeFailed}});
        EXPECT_TRUE(anyLine(lines, LOG_ERR, command.writeMethod + " error, code: 5, msg: refused"));
        // The write was attempted exactly once.
        EXPECT_EQ(camera->requestCount(command.writeMethod), 1);
    }
}

// ---- An unreachable camera ----------------------------------------------------------------

class UnreachableCameraTest : public DescriptorCheck {
protected:
    void SetUp() override
    {
        // This fixture starts no simulator, so every connection is refused.
        setCameraIp(CAMERA_ADDRESS); // nothing listens there
        recordBaseline();
    }

    void TearDown() override { checkNothingLeftOpen(); }
};

TEST_F(UnreachableCameraTest, EveryCommandLogsItsConnectFailureAndSendsNothing)
{
    // Sentinel globals, which must survive the connect failures.
    g_autoTrigger = 7;
    g_videoTrigger = 1;
    g_tpdConfig = parse(R"({"sentinel": 1})");
    for (const CommandCase& command : allCommands()) {
        SCOPED_TRACE(command.name);
        takeLoggedLines();
        const bool ok = command.run();
        if (command.hasResult) {
            EXPECT_FALSE(ok);
        }
        // The connect failure is the command's only line, logged as a warning.
        expectLines(commandLines(takeLoggedLines()), {{LOG_WRN, command.connectFailed}});
    }
    EXPECT_EQ(g_autoTrigger, 7);
    EXPECT_EQ(g_videoTrigger, 1);
    EXPECT_EQ(g_tpdConfig, parse(R"({"sentinel": 1})"));
}

TEST_F(UnreachableCameraTest, AnAddressThatNeverAnswersReturnsWithinTheConnectWait)
{
    // A documentation-only address (TEST-NET-1): either no route at all, or silence until the
    // 5 s connect wait ends.
    setCameraIp("192.0.2.1");
    const auto started = std::chrono::steady_clock::now();
    takeLoggedLines();
    EXPECT_FALSE(camera_set_record_host());
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // The bound leaves 1.5 s above the 5 s connect wait.
    EXPECT_LT(elapsed, std::chrono::milliseconds(6500));
    expectLines(commandLines(takeLoggedLines()),
                {{LOG_WRN, "connect host failed. set_configure_upload failed."}});
}

} // namespace
