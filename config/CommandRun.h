#pragma once

// One exchange sequence with the camera from its connect to its outcome, logged the same way by
// every device command and every dialog's confirming step: WRN "connect host failed. <method>
// failed.\n" when the camera cannot be reached, ERR "<method> failed.\n" for the exchange that
// failed, MSG "<method> successed.\n" at the end. Each line carries the location of the call
// that caused it, so the log names the command's own line. The connection closes when the run
// goes out of scope. Runs on the thread of its caller; its camera counts as busy meanwhile. On
// the camera's command worker, stopping the worker closes the connection at once.

#include <cstdint>
#include <string>

#include <json/json.h>

#include "link/CtrlMethod.h"
#include "link/HTcpCtrlSocket.h"
#include "runtime/CameraContext.h"
#include "runtime/SourceLocation.h"

class CommandRun final {
public:
    using Where = SourceLocation;

    // command: the name the status bar shows the outcome under ("camera_set_video"); nullptr
    // keeps the outcome in the log only. connectNames: the method the connect failure line
    // names; nullptr for the bare "connect host failed.\n".
    CommandRun(const char* command, const char* connectNames,
               uint32_t capacity = HTcpCtrlSocket::DEFAULT_CAPACITY);
    // The camera counts as busy (CameraContext::commandsRunning) while a run of it exists.
    ~CommandRun();
    CommandRun(const CommandRun&) = delete;
    CommandRun& operator=(const CommandRun&) = delete;

    // Connects to host (cameraIp() in the first form) on CONTROL_PORT.
    bool connect(Where where = Where::current());
    bool connect(const std::string& host, Where where = Where::current());

    // Reads method's body as the camera sent it (null when the ack has none).
    bool read(const CtrlMethod& method, Json::Value& body, Where where = Where::current());
    // The opening of the device commands' reads and read-modify-writes: connect, then read;
    // the body is an object afterwards.
    bool open(const CtrlMethod& method, Json::Value& body, Where where = Where::current());
    // The last exchange: sends body under method's key and logs the outcome either way.
    bool write(const CtrlMethod& method, const Json::Value& body, Where where = Where::current());
    // The outcome of a run whose last exchange was a read.
    void succeeded(const CtrlMethod& method, Where where = Where::current());

    HTcpCtrlSocket& channel() { return m_channel; }

private:
    bool checked(bool ok, const CtrlMethod& method, Where where);

    const char* m_command;
    const char* m_connectNames;
    HTcpCtrlSocket m_channel;
    CameraContext& m_camera; // the calling thread's, at the start
    bool m_interruptible = false;
};
