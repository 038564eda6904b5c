/*
 * Runs the run-cycle steps for the calling thread's camera. It sends the camera's setup commands
 * with pauses between them, copies its trigger settings into the menu ticks on the GUI thread, and
 * reads the view's target count under the view's lock to size the chart and its refill.
 */
#include "app/CycleSteps.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include <QAction>

#include "app/MainFrame.h"
#include "app/MainFrameIds.h"
#include "app/MainWindow.h"
#include "chart/ChartChildView.h"
#include "chart/ChartRefill.h"
#include "config/CameraCommands.h"
#include "liveview/CameraView.h"
#include "platform/ui/GuiThread.h"
#include "runtime/CameraContext.h"
#include "runtime/HLock.h"
#include "runtime/RunState.h"

namespace {

void pauseMs(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

// Four commands in this fixed order, each followed by a 100 ms pause, so this blocks for at least
// 400 ms.
void configureCamera()
{
    camera_set_siteinfo();
    pauseMs(100);
    camera_get_trigger();
    pauseMs(100);
    camera_set_video();
    pauseMs(100);
    camera_get_tpd();
    pauseMs(100);
}

void showTriggerTicks(MainFrameState* frame)
{
    // Read here, on the calling thread whose camera this is; the GUI lambda receives only the two
    // copied values.
    const bool autoOn = currentCamera().autoTrigger != 0;
    const bool videoOn = currentCamera().videoTrigger != 0;
    runOnGuiThread([frame, autoOn, videoOn] {
        // A frame no longer shown, or without a window, is left untouched.
        if (!frame->window || frame->window->frame() != frame)
            return;
        for (const auto& [id, on] :
             {std::pair{CMD_AUTO_TRIGGER, autoOn}, std::pair{CMD_VIDEO_TRIGGER, videoOn}})
            if (QAction* action = MainFrameAction(frame, id))
                action->setChecked(on);
    });
}

size_t targetCount(MainFrameState& frame)
{
    if (!frame.cameraView)
        return 0;
    HLockGuard guard(*frame.cameraView);
    // A negative count is clamped to zero, e.g. -1 gives 0.
    return static_cast<size_t>(std::max(0, frame.cameraView->m_targetCount));
}

void refillChart(MainFrameState& frame, const std::string& journalPath)
{
    if (!frame.cameraView || !frame.chartView)
        return;
    int32_t targets;
    {
        // The count is copied and the lock is released before the refill, so the refill never runs
        // under the view's lock.
        HLockGuard guard(*frame.cameraView);
        targets = frame.cameraView->m_targetCount;
    }
    refillChartFromJournal(*frame.chartView, *frame.chartView, journalPath, cameraIp(), targets);
}
