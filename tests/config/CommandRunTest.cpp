// The run every device command and every dialog's confirming step goes through: the lines it
// logs, at whose location, and what it tells the status bar. The logger is the one TestSupport
// installs for the executable.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptedCamera.h"
#include "TestSupport.h"
#include "config/CommandRun.h"
#include "link/CtrlMethod.h"
#include "link/Ports.h"
#include "runtime/HLog.h"
#include "runtime/RunState.h"
#include "runtime/StationState.h"

namespace {

[[maybe_unused]] const bool g_logInstalled = (installLogEnvironment(), true);

// Nothing listens here unless a test starts a scripted camera.
constexpr const char* CAMERA_ADDRESS = "127.0.0.2";

std::string here(int line)
{
    return "CommandRunTest at " + std::to_string(line);
}

// The lines logged from this file, as "level|location|text".
std::vector<std::string> ownLines()
{
    std::vector<std::string> own;
    for (const LoggedLine& line : takeLoggedLines()) {
        if (line.location.rfind("CommandRunTest at ", 0) == 0)
            own.push_back(std::to_string(line.level) + "|" + line.location + "|" + line.text);
    }
    return own;
}

std::string logged(int level, int line, const std::string& text)
{
    return std::to_string(level) + "|" + here(line) + "|" + text;
}

StationSnapshot::Control lastCommand()
{
    return stationState().snapshot().control;
}

class CommandRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setCameraIp(CAMERA_ADDRESS);
        stationState().commandDone("before", true);
        takeLoggedLines();
    }
};

TEST_F(CommandRunTest, ConnectFailureNamesItsMethodAtTheCallersLine)
{
    struct Case {
        const char* command;
        const char* connectNames;
        const char* line;
    };
    const Case cases[] = {
        {"camera_set_video", "set_configure_video",
         "connect host failed. set_configure_video failed."},
        {"camera_set_exposure", nullptr, "connect host failed."},
        {nullptr, "set_configure_tpd", "connect host failed. set_configure_tpd failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SetUp();
        CommandRun run(c.command, c.connectNames);
        const int line = __LINE__ + 1;
        EXPECT_FALSE(run.connect());
        EXPECT_EQ(ownLines(), std::vector<std::string>{logged(LOG_WRN, line, c.line)});
        const auto noted = lastCommand();
        if (c.command != nullptr) {
            EXPECT_EQ(noted.command, c.command);
            EXPECT_FALSE(noted.ok);
            EXPECT_EQ(noted.reason, "无法连接相机");
        } else {
            EXPECT_EQ(noted.command, "before") << "a dialog's step leaves the status bar alone";
        }
    }
}

// A read that works without its body, a write that is refused, and a read that ends a run: the
// raw body against the opening's object, one ERR or MSG line each at the call, and the notes.
TEST_F(CommandRunTest, ExchangesLogAndNoteTheirOutcome)
{
    ScriptedCamera camera(CAMERA_ADDRESS, CONTROL_PORT, [](const Json::Value& request) {
        const std::string method = request["method"].asString();
        return ScriptedCamera::ack(method, method == ctrl::SET_VIDEO.name ? 5 : 0);
    });
    ASSERT_TRUE(camera.listening());
    {
        CommandRun run("camera_set_video", ctrl::SET_VIDEO.name);
        ASSERT_TRUE(run.connect(std::string(CAMERA_ADDRESS)));
        Json::Value body = 1;
        EXPECT_TRUE(run.read(ctrl::GET_VIDEO, body));
        EXPECT_TRUE(body.isNull()) << "read hands over the body as sent: none";
        const int line = __LINE__ + 1;
        EXPECT_FALSE(run.write(ctrl::SET_VIDEO, Json::Value(Json::objectValue)));
        EXPECT_EQ(ownLines(),
                  std::vector<std::string>{logged(LOG_ERR, line, "set_configure_video failed.")});
        EXPECT_EQ(lastCommand().reason, "相机未完成 set_configure_video");
    }
    {
        CommandRun run("camera_get_video", ctrl::GET_VIDEO.name);
        Json::Value body;
        EXPECT_TRUE(run.open(ctrl::GET_VIDEO, body));
        EXPECT_EQ(body, Json::Value(Json::objectValue)) << "the opening's body is an object";
        const int line = __LINE__ + 1;
        run.succeeded(ctrl::GET_VIDEO);
        EXPECT_EQ(ownLines(), std::vector<std::string>{
                                  logged(LOG_MSG, line, "get_configure_video successed.")});
        EXPECT_EQ(lastCommand().command, "camera_get_video");
        EXPECT_TRUE(lastCommand().ok);
    }
    EXPECT_EQ(camera.requestCount(ctrl::SET_VIDEO.name), 1);
    EXPECT_EQ(camera.lastRequest(ctrl::SET_VIDEO.name)[ctrl::SET_VIDEO.bodyKey],
              Json::Value(Json::objectValue));
}

} // namespace
