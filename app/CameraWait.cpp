/*
 * Waits for a station camera that is not ready yet, retrying with a growing delay. Each attempt is
 * a TCP probe of the control port followed by the record host command. Between attempts, a
 * countdown in the status bar is updated once per second, and the wait stops when the camera
 * answers or the quit flag is set.
 */
#include "app/CameraWait.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/MainWindow.h"
#include "app/StationStatusBar.h"
#include "config/CameraCommands.h"
#include "link/Ports.h"
#include "platform/net/TcpProbe.h"
#include "platform/ui/GuiThread.h"
#include "runtime/CameraContext.h"
#include "runtime/HLog.h"
#include "runtime/RunState.h"
#include "runtime/StationState.h"

namespace {

constexpr int FIRST_DELAY_S = 5;
constexpr int LONGEST_DELAY_S = 60;
constexpr int PROBE_TIMEOUT_MS = 5000;
constexpr int TICK_MS = 100;
constexpr const char* WAIT_FIELD = "statusCameraWait";

void showWait(MainFrameState* frame, const std::string& text, const std::string& details)
{
    if (!frame)
        return;
    runOnGuiThread([frame, &text, &details] {
        if (!frame->window)
            return;
        // The field is shown only when the text is not empty, so showWait(frame, {}, {}) removes
        // the wait from the status bar.
        StatusField field{WAIT_FIELD, text, details, StatusLevel::Warning, !text.empty(), true};
        frame->window->stationStatusBar()->setFields({field});
    });
}

} // namespace

// The delay doubles once per earlier failure and stops doubling at 60 s, so a large count never
// overflows. With 0 or 1 failures the delay is 5 s, with 2 it is 10 s, with 3 it is 20 s and with
// 4 it is 40 s. With 5 failures it doubles to 80 s and is cut back to 60 s.
int cameraRetryDelayS(int failed)
{
    int delay = FIRST_DELAY_S;
    for (int i = 1; i < failed && delay < LONGEST_DELAY_S; ++i)
        delay *= 2;
    return std::min(delay, LONGEST_DELAY_S);
}

std::string tryCamera()
{
    const std::string refused = platform::tcpProbe(cameraIp(), CONTROL_PORT, PROBE_TIMEOUT_MS);
    if (!refused.empty())
        return "无法连接相机: " + refused;
    if (camera_set_record_host())
        return {};
    // When the command fails, the reason comes from the station state's control reason, or a
    // generic text when that is empty.
    const StationSnapshot state = stationState().snapshot();
    return state.control.reason.empty() ? std::string("相机应答错误") : state.control.reason;
}

bool waitForCamera(MainFrameState* frame, int failed, std::string lastReason)
{
    const std::string address = cameraIp();
    int delayS = cameraRetryDelayS(failed);
    LOGF(LOG_WRN, "相机 %s 未就绪 (%s), 每次等待 %d 至 %d s 后重试\n", address.c_str(),
         lastReason.c_str(), delayS, LONGEST_DELAY_S);
    for (;;) {
        const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(delayS);
        int shownS = -1;
        while (!currentCamera().quit) {
            // Rounding up makes the countdown show 5 down to 1 and end exactly at zero. The status
            // text changes only when the whole second changes, not on every 100 ms tick.
            const auto left =
                std::chrono::ceil<std::chrono::seconds>(next - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            if (left.count() != shownS) {
                shownS = static_cast<int>(left.count());
                showWait(frame,
                         "等待相机: " + lastReason + ", " + std::to_string(shownS) + " s 后重试",
                         "相机 " + address + "\n已尝试 " + std::to_string(failed) + " 次, 间隔 " +
                             std::to_string(delayS) + " s (最长 " +
                             std::to_string(LONGEST_DELAY_S) + " s)");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(TICK_MS));
        }
        if (currentCamera().quit)
            return false;
        showWait(frame, "正在连接相机 " + address + " (第 " + std::to_string(failed + 1) + " 次)",
                 {});
        const std::string reason = tryCamera();
        // The attempt just made is counted before it is logged or used to pick the next delay.
        ++failed;
        if (reason.empty()) {
            LOGF(LOG_MSG, "相机 %s 已应答 (第 %d 次尝试)\n", address.c_str(), failed);
            showWait(frame, {}, {});
            return true;
        }
        delayS = cameraRetryDelayS(failed);
        // A line is logged only when the reason changes, so a camera that stays off does not add a
        // line on every retry.
        if (reason != lastReason)
            LOGF(LOG_WRN, "相机 %s 未就绪 (%s), 第 %d 次尝试, %d s 后重试\n", address.c_str(),
                 reason.c_str(), failed, delayS);
        lastReason = reason;
    }
}
