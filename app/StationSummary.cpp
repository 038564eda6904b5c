/*
 * Builds the station-wide status bar fields from the per-camera summaries: the alarm field comes
 * first, then the cameras online, the records, storage and, when given, the history field. Camera
 * addresses are replaced by names where a name exists. Where one value has to stand for all
 * cameras, it is a count ("2/3"), a sum, a maximum or a single chosen camera.
 */
#include "app/StationSummary.h"

#include "platform/UiText.h"

#include <algorithm>

namespace {

std::string at(WallMs instant)
{
    // A zero instant means none, and a fixed placeholder is shown instead of a clock time.
    return instant != 0 ? clockText(instant) : std::string("--:--:--");
}

std::string nameOf(const CameraSummary& camera)
{
    return camera.name.empty() ? camera.address : camera.name;
}

// The alarm the alarm field shows: the newest unacknowledged active one, else the newest
// unacknowledged cleared one.
const Alarm* shownAlarm(const std::vector<Alarm>& alarms)
{
    const Alarm* active = nullptr;
    const Alarm* cleared = nullptr;
    // Later entries overwrite earlier ones, so the last matching alarm in the vector is the one
    // shown.
    for (const Alarm& alarm : alarms) {
        if (!alarm.acknowledged())
            (alarm.active() ? active : cleared) = &alarm;
    }
    return active ? active : cleared;
}

StatusField alarmsField(const std::vector<CameraSummary>& cameras, const std::vector<Alarm>& alarms,
                        const AlarmNotes& notes)
{
    StatusField field = alarmField(alarms, notes);
    const Alarm* shown = shownAlarm(alarms);
    if (!shown)
        return field;
    std::string camera = shown->camera;
    // An address with no matching summary is shown as it is; a summary without a name gives its
    // address.
    for (const CameraSummary& summary : cameras)
        if (summary.address == shown->camera)
            camera = nameOf(summary);
    // "报警: 超限 ..." becomes "报警: 北桥 超限 ..."; the hover text names it as well.
    const size_t colon = field.text.find(": ");
    // Without ": " in the text, the text stays as it is, but the details still get the camera
    // prefixed.
    if (colon != std::string::npos && !camera.empty())
        field.text.insert(colon + 2, camera + " ");
    field.details = camera + " " + field.details;
    return field;
}

StatusField camerasField(const std::vector<CameraSummary>& cameras)
{
    const auto online = std::count_if(cameras.begin(), cameras.end(), [](const CameraSummary& c) {
        return c.snapshot.cameraOnline;
    });
    const std::string count = std::to_string(online) + "/" + std::to_string(cameras.size());
    StatusField field{"statusCamera",
                      uiText("StationSummary", "相机在线 ") + count,
                      {},
                      StatusLevel::Normal,
                      true,
                      true};
    field.brief = uiText("StationSummary", "在线 ") + count;
    if (online < static_cast<long>(cameras.size()))
        field.level = StatusLevel::Failure;
    for (const CameraSummary& camera : cameras) {
        const StationSnapshot& s = camera.snapshot;
        if (!field.details.empty())
            field.details += "\n";
        field.details += nameOf(camera);
        // The address is added after the name only when a distinct name was given, so an unnamed
        // camera is not listed twice.
        if (!camera.name.empty() && camera.name != camera.address)
            field.details += " " + camera.address;
        field.details += s.cameraOnline ? uiText("StationSummary", " 在线")
                                        : uiText("StationSummary", " 离线 自 ") + at(s.since);
    }
    return field;
}

StatusField recordsField(const std::vector<CameraSummary>& cameras)
{
    int64_t today = 0;
    WallMs newest = 0;
    size_t connected = 0;
    std::string unconnected;
    for (const CameraSummary& camera : cameras) {
        const auto& r = camera.snapshot.records;
        // Today's count is summed over the cameras, the last record is the newest of all of them,
        // and 0 shows the placeholder.
        today += r.recordsToday;
        newest = std::max(newest, r.lastRecord);
        if (r.connected)
            ++connected;
        else
            unconnected += (unconnected.empty() ? "" : ", ") + nameOf(camera);
    }
    const std::string links = std::to_string(connected) + "/" + std::to_string(cameras.size());
    StatusField field{"statusRecords", {}, {}, StatusLevel::Normal, true};
    field.text = uiText("StationSummary", "最后记录 ") + at(newest) +
                 uiText("StationSummary", " 今日 ") + std::to_string(today) +
                 uiText("StationSummary", " 条 记录连接 ") + links;
    field.brief =
        uiText("StationSummary", "今日 ") + std::to_string(today) + uiText("StationSummary", " 条");
    field.details = uiText("StationSummary", "记录连接 ") + links;
    // A single unconnected camera already makes the field amber and lists it in the details.
    if (connected < cameras.size()) {
        field.level = StatusLevel::Warning;
        field.details += uiText("StationSummary", "\n未连接: ") + unconnected;
    }
    return field;
}

// The storage field of the camera whose images failed to store last, else of the folder
// with the least space left.
StatusField storageOf(const std::vector<CameraSummary>& cameras)
{
    const CameraSummary* chosen = nullptr;
    for (const CameraSummary& camera : cameras) {
        const StationSnapshot& s = camera.snapshot;
        // The first camera is the starting choice; each later one replaces it only by the rules
        // below.
        if (!chosen) {
            chosen = &camera;
            continue;
        }
        const StationSnapshot& c = chosen->snapshot;
        const bool failed = !s.records.storageError.empty();
        const bool chosenFailed = !c.records.storageError.empty();
        // A camera with a storage error always beats one without, whatever their free space.
        if (failed != chosenFailed) {
            if (failed)
                chosen = &camera;
            continue;
        }
        // Between two failures the later error wins. Between two without errors, a camera with
        // known space replaces the choice when the choice's space is unknown or larger: a known 5
        // GB stays chosen against an unknown one.
        if (failed ? s.records.storageErrorAt > c.records.storageErrorAt
                   : s.storage.spaceKnown &&
                         (!c.storage.spaceKnown || s.storage.freeBytes < c.storage.freeBytes))
            chosen = &camera;
    }
    // chosen is non-null here only because the caller passes a non-empty list. The single-camera
    // statusFields builds the field, and only its statusStorage entry is kept.
    for (StatusField& field : statusFields(chosen->snapshot, chosen->address))
        if (field.name == "statusStorage") {
            if (cameras.size() > 1)
                field.details = nameOf(*chosen) + ": " + field.details;
            return field;
        }
    // An empty field comes back if statusFields names no storage field.
    return {};
}

} // namespace

std::vector<StatusField> stationSummaryFields(const std::vector<CameraSummary>& cameras,
                                              const std::vector<Alarm>& alarms,
                                              const AlarmNotes& notes, const HistoryStatus* history,
                                              const std::string& journalPath)
{
    std::vector<StatusField> fields{alarmsField(cameras, alarms, notes)};
    // With no cameras, only the alarm field and possibly the history field are produced.
    if (!cameras.empty()) {
        fields.push_back(camerasField(cameras));
        fields.push_back(recordsField(cameras));
        fields.push_back(storageOf(cameras));
    }
    if (history)
        fields.push_back(historyField(*history, journalPath));
    return fields;
}
