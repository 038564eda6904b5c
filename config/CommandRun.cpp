/*
 * Ties one camera exchange sequence to a control socket and to the calling thread's CameraContext.
 * The constructor marks that camera busy and installs an interrupt that closes the socket; the
 * destructor undoes both. connect, read, open and write each log a failure at the caller's
 * location and, when a command name was given, report it to the station state. write and succeeded
 * report success the same way. open is connect followed by read, and leaves the body an object so
 * that read-modify-write commands can index it.
 */
#include "config/CommandRun.h"

#include "config/ConfigJson.h"
#include "link/Ports.h"
#include "platform/UiText.h"
#include "runtime/CameraContext.h"
#include "runtime/CommandQueue.h"
#include "runtime/HLog.h"
#include "runtime/JsonAccess.h"
#include "runtime/RunState.h"
#include "runtime/StationState.h"

CommandRun::CommandRun(const char* command, const char* connectNames, uint32_t capacity)
    : m_command(command), m_connectNames(connectNames), m_channel(capacity),
      m_camera(currentCamera())
{
    ++m_camera.commandsRunning;
    // On the camera's command worker, stopping the worker (the window closing, the station
    // ending) cuts the exchange short instead of waiting out its deadline.
    m_interruptible = m_camera.commands().setInterrupt([this] { m_channel.Close(); });
}

CommandRun::~CommandRun()
{
    if (m_interruptible)
        m_camera.commands().setInterrupt(nullptr);
    --m_camera.commandsRunning;
}

bool CommandRun::connect(Where where)
{
    return connect(cameraIp(), where);
}

bool CommandRun::connect(const std::string& host, Where where)
{
    if (m_channel.Connect(host.c_str(), CONTROL_PORT)) {
        return true;
    }
    if (m_connectNames != nullptr) {
        LogPrintf(where.file_name(), where.line(), LOG_WRN, "connect host failed. %s failed.\n",
                  m_connectNames);
    } else {
        LogPrintf(where.file_name(), where.line(), LOG_WRN, "connect host failed.\n");
    }
    if (m_command != nullptr) {
        // With a null command name the failure reaches the log only.
        stationState().commandDone(m_command, false, uiText("CommandRun", "无法连接相机"));
    }
    return false;
}

bool CommandRun::read(const CtrlMethod& method, Json::Value& body, Where where)
{
    Json::Value ack;
    // On failure checked has already logged and reported it, and body keeps its previous value.
    if (!checked(m_channel.Call(method, ack), method, where)) {
        return false;
    }
    body = jsonField(ack, method.bodyKey);
    return true;
}

bool CommandRun::open(const CtrlMethod& method, Json::Value& body, Where where)
{
    // Short-circuit: read is not tried when connect fails, so each run logs at most one failure
    // line.
    if (!connect(where) || !read(method, body, where)) {
        return false;
    }
    // A read acknowledgement that lacks its body (or carries a non-object there) counts as an
    // empty configuration: a write then holds only the command's own keys.
    asObject(body);
    return true;
}

bool CommandRun::write(const CtrlMethod& method, const Json::Value& body, Where where)
{
    Json::Value ack;
    if (!checked(m_channel.Call(method, body, ack), method, where)) {
        return false;
    }
    // write reports success itself, so a command ending in a write does not call succeeded.
    succeeded(method, where);
    return true;
}

void CommandRun::succeeded(const CtrlMethod& method, Where where)
{
    LogPrintf(where.file_name(), where.line(), LOG_MSG, "%s successed.\n", method.name);
    if (m_command != nullptr) {
        stationState().commandDone(m_command, true);
    }
}

// Passes ok through unchanged, so callers can test and log in one expression.
bool CommandRun::checked(bool ok, const CtrlMethod& method, Where where)
{
    if (!ok) {
        LogPrintf(where.file_name(), where.line(), LOG_ERR, "%s failed.\n", method.name);
        if (m_command != nullptr) {
            stationState().commandDone(m_command, false,
                                       uiText("CommandRun", "相机未完成 ") + method.name);
        }
    }
    return ok;
}
