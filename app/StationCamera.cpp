/*
 * Runs one camera's life on its own thread: reachFirst may make the first attempt before start,
 * then run repeats cycle until a stop is requested or a --once failure gives up. Each cycle
 * reaches the camera unless reachFirst already did, configures it and its views, then keeps a
 * record thread and a video thread going while it polls the context's quit flag. requestStop
 * raises quit and m_stopping together, so the current cycle ends and run starts no new one. The
 * context's video, alarm and frame pointers refer to members of this object and are cleared again
 * in the destructor.
 */
#include "app/StationCamera.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include <QDialog>

#include "app/CameraWait.h"
#include "app/CycleSteps.h"
#include "app/ozmDemo.h"
#include "config/dialogs/CDialogConnection.h"
#include "history/History.h"
#include "liveview/CameraView.h"
#include "liveview/VideoClient.h"
#include "liveview/VideoStream.h"
#include "platform/NativeThread.h"
#include "platform/net/SocketUtil.h"
#include "platform/ui/GuiThread.h"
#include "records/RecordFiles.h"
#include "records/RecordServer.h"
#include "runtime/CameraThread.h"
#include "runtime/CommandQueue.h"
#include "runtime/HLog.h"

namespace {

void pauseMs(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The connection dialog for one camera, pre-filled with its address.
std::optional<std::string> askForAddress(const std::string& current)
{
    // The dialog runs on the GUI thread; a dialog that is not accepted yields nullopt, so the
    // caller keeps the old address.
    return runOnGuiThread([&current]() -> std::optional<std::string> {
        CDialogConnection dialog;
        dialog.m_address = QString::fromStdString(current);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.m_address.toStdString();
    });
}

// --once: the camera's failure, as with one camera, to the log and the standard error.
void reportGivenUp(const std::string& address, const std::string& reason)
{
    // The log line carries the reason as well; the standard error gets only the failure text.
    const std::string text = connectFailureText(address);
    LOGF(LOG_ERR, "%s (%s)\n", text.c_str(), reason.c_str());
    std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace

StationCamera::StationCamera(const CameraEntry& entry, bool first, History& history,
                             const AlarmCenterOptions& alarmOptions)
    : m_own(first ? nullptr : std::make_unique<CameraContext>()),
      m_context(first ? &defaultCamera() : m_own.get()),
      m_video(first ? nullptr : std::make_unique<VideoStream>()),
      m_alarms(std::make_unique<AlarmCenter>(alarmOptions, &history)), m_history(history)
{
    m_context->setAddress(entry.address);
    m_context->setName(entry.name);
    m_context->setRecordFolder(cameraRecordFolder(m_context->label()));
    m_context->video = m_video.get();
    m_context->alarms = m_alarms.get();
    m_context->mainFrame = &m_frame;
    m_context->quit = 0;
    m_context->reconnect = 0;
}

StationCamera::~StationCamera()
{
    // The context can be defaultCamera(), which this object does not own, so the pointers to its
    // members are cleared rather than left dangling.
    stop();
    m_context->alarms = nullptr;
    m_context->mainFrame = nullptr;
    m_context->video = nullptr;
}

std::string StationCamera::reachFirst()
{
    // The binding lasts for this call only, so the attempt may run on any thread.
    const CameraScope bound(*m_context);
    const std::string reason = tryCamera();
    m_reached = reason.empty();
    // Without --once a failure here is not final: the first cycle calls tryCamera again, since
    // m_reached stays false.
    if (!m_reached && m_once) {
        reportGivenUp(m_context->address(), reason);
        m_gaveUp = true;
    }
    return reason;
}

void StationCamera::start()
{
    // Cleared here so that a requestStop made before a restart does not end the new thread at
    // once.
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void StationCamera::requestStop()
{
    m_stopping = true;
    // quit ends the wait loop of the running cycle; m_stopping keeps run from starting another.
    m_context->quit = 1;
}

void StationCamera::stop()
{
    requestStop();
    // A camera that was never started has no thread, and joining a non-joinable std::thread
    // throws.
    if (m_thread.joinable())
        m_thread.join();
    // A command running now ends at its exchange's deadline; queued ones are dropped.
    m_context->commands().stop();
}

void StationCamera::run()
{
    const CameraScope bound(*m_context);
    platform::setCurrentThreadName("camera cycle");
    while (!m_stopping) {
        cycle();
        if (m_stopping || m_gaveUp)
            break;
        // 断开 asks for this camera's address; cancelled, the camera is tried again as it was.
        if (m_context->reconnect == RECONNECT_ASK) {
            if (const auto address = askForAddress(m_context->address()))
                m_context->setAddress(*address);
        }
        // Both flags are reset here, or the next cycle's wait loop would end as soon as it began.
        m_context->quit = 0;
        m_context->reconnect = 0;
    }
}

void StationCamera::cycle()
{
    CameraContext& camera = *m_context;
    // A success in reachFirst spares only the first cycle an attempt; m_reached is cleared at
    // once, so every later cycle tries the camera again.
    const std::string reason = m_reached ? std::string() : tryCamera();
    m_reached = false;
    if (!reason.empty() && m_once) {
        reportGivenUp(camera.address(), reason);
        m_gaveUp = true;
        // Raising the station's quit flag ends the whole station, not just this camera.
        g_stationQuit = 1;
        return;
    }
    // The tile shows the camera offline meanwhile; the status bar is the open camera's.
    if (!reason.empty() && !waitForCamera(nullptr, 1, reason))
        return;
    configureCamera();
    showTriggerTicks(&m_frame);
    const std::string address = camera.address();
    if (m_frame.cameraView)
        m_frame.cameraView->LoadTargets(camera.tpdConfig);
    refillChart(m_frame, m_history.journalPath());
    m_alarms->loadLimits(address, targetCount(m_frame));

    camera.setReceiving(true);
    // The log's thread lines name the camera; the kernel keeps the first 15 bytes, as ever.
    const std::string label = camera.label();
    CameraThread records(("tcp record server thread " + label).c_str(), RecordServerProc, camera);
    CameraThread video(("tcp video client thread " + label).c_str(), VideoClientProc, camera);
    records.Start();
    video.Start();
    m_alarms->setRecordsExpected(true, address);
    // quit is checked every 100 ms, so a stop request is seen within about that long, and the
    // alarms are ticked at the same pace.
    while (!camera.quit) {
        pauseMs(100);
        m_alarms->tick(address);
    }
    m_alarms->setRecordsExpected(false, address);
    camera.setReceiving(false);
    platform::closeSocketOnce(camera.recordSocket);
    records.Stop();
    video.Stop();
    LOGF(LOG_MSG, "camera %s (%s): cycle ended\n", camera.label().c_str(), address.c_str());
}
