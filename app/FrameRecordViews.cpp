#include "app/FrameRecordViews.h"

#include <algorithm>
#include <bitset>
#include <vector>

#include "alarms/AlarmCenter.h"
#include "chart/ChartChildView.h"
#include "liveview/CameraView.h"
#include "liveview/core/TargetSlot.h"
#include "runtime/CameraContext.h"
#include "runtime/HLock.h"
#include "runtime/JsonAccess.h"
#include "runtime/RunState.h"

namespace {

// The found boxes and circles become part of the view's target document, entry by entry.
void takeFoundTargets(CameraView& view, const Json::Value& record)
{
    const Json::Value& targets = jsonField(record, "targets");
    if (!targets.isArray())
        return;
    // Only as many entries as the view has target slots: the document must not grow with
    // whatever the peer lists.
    const Json::ArrayIndex count =
        std::min<Json::ArrayIndex>(targets.size(), static_cast<Json::ArrayIndex>(MAX_TARGETS));
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        const Json::Value& entry = targets[i];
        HLockGuard guard(view);
        // Indexing a document of another shape would throw; such a document is left alone.
        Json::Value& doc = view.m_targetDoc;
        if (!doc.isNull() && !doc.isObject())
            return;
        Json::Value& list = doc["targets"];
        if (!list.isNull() && !list.isArray())
            return;
        Json::Value& slot = list[i];
        if (!slot.isNull() && !slot.isObject())
            continue;
        slot["rectangle"] = jsonField(entry, "rectangle");
        slot["circ"] = jsonField(entry, "circ");
    }
}

void takeMeasurement(MainFrameState& frame, const Json::Value& record)
{
    const int32_t flags = frame.viewFlags.load();
    if ((flags & VIEW_VIDEO) && frame.cameraView) {
        // Copied before and released after the lock: the video thread draws under it.
        Json::Value results = jsonField(record, "targets");
        // Asked before the view's lock is taken: never two locks at once.
        const AlarmCenter* alarms = currentCamera().alarms.load();
        const std::bitset<MAX_TARGETS> alarmed = CameraView::alarmBits(
            alarms ? alarms->alarmedTargets(MAX_TARGETS) : std::vector<bool>());
        HLockGuard guard(*frame.cameraView);
        frame.cameraView->m_results.swap(results);
        frame.cameraView->m_alarmed = alarmed;
    }
    // Never under the camera view's lock: the chart takes its own.
    if ((flags & VIEW_CHART) && frame.chartView)
        frame.chartView->UpdateTargets(record);
}

// The views exist for as long as the record thread runs; without a window record (a cycle
// that is ending) only the files and the acknowledgement remain.
class FrameRecordViews final : public RecordViews {
public:
    void foundTargets(const Json::Value& record) override
    {
        MainFrameState* frame = currentCamera().mainFrame.load();
        if (frame && frame->cameraView)
            takeFoundTargets(*frame->cameraView, record);
    }

    void measurement(const Json::Value& record) override
    {
        if (MainFrameState* frame = currentCamera().mainFrame.load())
            takeMeasurement(*frame, record);
    }
};

} // namespace

void installFrameRecordViews()
{
    static FrameRecordViews views;
    g_recordViews.store(&views);
}
