#pragma once

// The state of a run cycle, shared by the run loop, the window and the workers. Each camera of
// the station has its own (runtime/CameraContext.h, reached through currentCamera()); the g_
// names below are those of the station's first camera, which is the whole station when it has
// one camera.

#include <atomic>
#include <cstdint>
#include <string>

class CameraView;
class CChartChildView;
class MainWindow;
class QMenu;
class QMenuBar;
class QFont;

inline constexpr int VIEW_VIDEO = 1;
inline constexpr int VIEW_CHART = 2;

// The address of the calling thread's camera (at most 31 characters), copied under a lock.
std::string cameraIp();
void setCameraIp(const std::string& address);

extern std::atomic<uint8_t>& g_quit;
extern std::atomic<uint8_t>& g_reconnect;
// Set when the station's window closes for good: every camera's cycle ends (several cameras;
// with one, g_quit is the end).
extern std::atomic<uint8_t> g_stationQuit;
// g_reconnect's value for a cycle ended by disconnecting: the next one starts from the
// connection dialog (1 reconnects to cameraIp() at once).
inline constexpr uint8_t RECONNECT_ASK = 2;

// The per-run-cycle record of the main window; window-side members are only touched on the
// GUI thread, the worker threads read the view pointers and viewFlags.
struct MainFrameState {
    CameraView* cameraView = nullptr;
    CChartChildView* chartView = nullptr;
    std::atomic<int32_t> viewFlags{VIEW_VIDEO | VIEW_CHART};
    MainWindow* window = nullptr;
    QFont* font = nullptr;
    QMenuBar* menuBar = nullptr;
    QMenu* menuConnect = nullptr;
    QMenu* menuView = nullptr;
    QMenu* menuControl = nullptr;
    QMenu* menuTargets = nullptr;
    QMenu* menuAbout = nullptr;
    QMenu* menuChartType = nullptr;
    std::atomic<int32_t> windowCreated{0};
};

extern std::atomic<MainFrameState*>& g_mainFrame;
