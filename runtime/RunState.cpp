#include "runtime/RunState.h"

#include <mutex>

#include "runtime/Text.h"

std::atomic<uint8_t> g_quit{0};
std::atomic<uint8_t> g_reconnect{0};
std::atomic<MainFrameState*> g_mainFrame{nullptr};

namespace {

std::mutex g_cameraIpLock;
// 32 bytes: at most 31 characters and the NUL.
char g_cameraIp[32] = "192.168.1.100";

} // namespace

std::string cameraIp()
{
    std::lock_guard<std::mutex> hold(g_cameraIpLock);
    return g_cameraIp;
}

void setCameraIp(const std::string& address)
{
    std::lock_guard<std::mutex> hold(g_cameraIpLock);
    copyUtf8(g_cameraIp, sizeof(g_cameraIp), address);
}
