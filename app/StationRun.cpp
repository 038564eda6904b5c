#include "app/StationRun.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <QFont>

#include "app/MainFrame.h"
#include "app/StationCamera.h"
#include "app/StationWindow.h"
#include "app/ozmDemo.h"
#include "chart/ChartChildView.h"
#include "history/History.h"
#include "liveview/CameraView.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/GuiThread.h"
#include "records/RecordDispatch.h"
#include "runtime/HLog.h"
#include "runtime/RunState.h"

namespace {

void pauseMs(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

int StationRun(const AppOptions& options, const std::vector<CameraEntry>& entries, History& history,
               const AlarmCenterOptions& alarmOptions)
{
    g_stationQuit = 0;
    std::vector<std::unique_ptr<StationCamera>> cameras;
    std::vector<CameraContext*> contexts;
    std::vector<StationCamera*> shown;
    for (size_t i = 0; i < entries.size(); ++i) {
        cameras.push_back(
            std::make_unique<StationCamera>(entries[i], i == 0, history, alarmOptions));
        contexts.push_back(&cameras.back()->context());
        shown.push_back(cameras.back().get());
        LOGF(LOG_MSG, "station camera %zu: %s (%s), records to %s\n", i + 1,
             contexts.back()->label().c_str(), contexts.back()->address().c_str(),
             contexts.back()->recordFolder().c_str());
    }
    // --once: every camera is tried once, all at the same time; one that cannot be reached ends
    // the station before its window opens, as one camera does.
    if (options.once) {
        std::vector<std::thread> attempts;
        for (auto& camera : cameras) {
            camera->setOnce(true);
            attempts.emplace_back([&camera] { camera->reachFirst(); });
        }
        for (std::thread& attempt : attempts)
            attempt.join();
        if (std::any_of(cameras.begin(), cameras.end(), [](const auto& c) { return c->gaveUp(); }))
            return 1;
    }
    // A journal that was not a database has been set aside: storage failed once.
    if (const std::string setAside = history.status().setAside; !setAside.empty())
        cameras.front()->alarms().imageStored(false, contexts.front()->address(),
                                              "history journal " + setAside);

    RecordDispatch dispatch(contexts);
    dispatch.start();

    // The first camera's UI run makes the window and its views, then the station's part.
    MainFrameState& first = cameras.front()->frame();
    runOnGuiThread([&first] { first.font = new QFont(platformFont("lucida console", 48, 400)); });
    MainFrameStart(&first);
    while (!first.windowCreated)
        pauseMs(50);
    StationWindowBuild(shown);

    for (auto& camera : cameras)
        camera->start();
    while (!g_stationQuit)
        pauseMs(100);
    LOGF(LOG_MSG, "station: window closed, stopping %zu cameras\n", cameras.size());
    for (auto& camera : cameras)
        camera->requestStop();
    for (auto& camera : cameras)
        camera->stop();
    dispatch.stop();

    MainFrameClose();
    runOnGuiThread([&cameras] {
        for (size_t i = 1; i < cameras.size(); ++i) {
            MainFrameDestroyViews(&cameras[i]->frame());
            cameras[i]->frame().font = nullptr;
        }
        delete cameras.front()->frame().font;
        cameras.front()->frame().font = nullptr;
    });
    // --once: a camera that could not be reached again (after 连接/断开) ended the station.
    return std::any_of(cameras.begin(), cameras.end(), [](const auto& c) { return c->gaveUp(); })
               ? 1
               : 0;
}
