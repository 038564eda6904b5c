/*
 * Points the g_ names at the default camera's state and reads or sets the address of the calling
 * thread's camera.
 */
#include "runtime/RunState.h"

#include "runtime/CameraContext.h"

std::atomic<uint8_t>& g_quit = defaultCamera().quit;
std::atomic<uint8_t>& g_reconnect = defaultCamera().reconnect;
std::atomic<MainFrameState*>& g_mainFrame = defaultCamera().mainFrame;
std::atomic<uint8_t> g_stationQuit{0};

std::string cameraIp()
{
    return currentCamera().address();
}

void setCameraIp(const std::string& address)
{
    currentCamera().setAddress(address);
}
