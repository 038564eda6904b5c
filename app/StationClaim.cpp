/*
 * Decides whether this client may run: it takes the data folder's lock, then checks that the
 * record port can be bound. It returns the text shown to the operator when either is taken by
 * someone else, and an empty string otherwise. Only an EADDRINUSE bind failure counts against the
 * port.
 */
#include "app/StationClaim.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "TorvexVersion.h"
#include "platform/PortOwner.h"
#include "platform/UiText.h"

namespace {

std::string holderText(long pid, const std::string& folder)
{
    // A pid of 0 or less means the holder is unknown, and a generic wording is used.
    std::string text = pid > 0 ? uiText("StationClaim", "进程 ") + std::to_string(pid)
                               : uiText("StationClaim", "未知进程");
    if (!folder.empty())
        text += uiText("StationClaim", ", 数据文件夹 ") + folder;
    return text;
}

} // namespace

std::string claimStation(platform::InstanceLock& lock, const std::string& folder, uint16_t port)
{
    platform::LockHolder holder;
    std::string error;
    switch (lock.take(folder, STATION_LOCK_FILE, holder, error)) {
    // A held lock returns at once; the port is not checked.
    case platform::InstanceLock::Result::Held:
        return uiText("StationClaim", "另一个客户端正在使用这个数据文件夹 (") +
               holderText(holder.pid, holder.folder) +
               uiText("StationClaim", ")。\n同一数据文件夹只能运行一个客户端, 本客户端将退出。");
    // A failure to lock only warns; control falls through to the port check.
    case platform::InstanceLock::Result::Failed:
        std::fprintf(stderr, "%s: cannot lock the data folder: %s\n", TORVEX_EXECUTABLE_NAME,
                     error.c_str());
        break;
    case platform::InstanceLock::Result::Taken:
        break;
    }
    int bindError = 0;
    if (platform::tcpPortBindable(port, bindError))
        return {};
    if (bindError != EADDRINUSE)
        // Not a port someone else holds: the record listener reports its own failure.
        return {};
    // When the listener's pid is found, the folder holding that process's lock file is looked up
    // so the message can name its data folder too.
    const long pid = platform::tcpListenerPid(port);
    const std::string owner =
        pid > 0 ? holderText(pid, platform::openFileFolder(pid, STATION_LOCK_FILE))
                : uiText("StationClaim", "另一个程序");
    return uiText("StationClaim", "记录端口 ") + std::to_string(port) +
           uiText("StationClaim", " 已被占用 (") + owner +
           uiText("StationClaim", ")。\n本客户端无法接收相机的记录, 将退出。");
}
