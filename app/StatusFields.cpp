/*
 * Turns snapshots, the history status and alarm lists into status-bar fields, and decides which
 * fields shrink when the bar is too narrow. statusFields builds one camera's five fields in a
 * fixed order, while historyField and alarmField build the station-wide ones. Each field gets a
 * full text, a brief text, hover details and a level, raised to Warning or Failure from the
 * snapshot's flags and thresholds. statusPriority ranks fields by name, and fitFields takes their
 * widths in that order and marks each as whole, brief or hidden.
 */
#include "app/StatusFields.h"

#include <cstdio>
#include <iterator>

#include "platform/UiText.h"

namespace {

std::string at(WallMs instant)
{
    // An instant of 0 means "never" and is shown as dashes instead of a clock time.
    return instant != 0 ? clockText(instant) : std::string("--:--:--");
}

StatusField cameraField(const StationSnapshot& s, const std::string& cameraIp)
{
    StatusField field{"statusCamera",
                      uiText("StatusFields", "相机 ") + cameraIp,
                      {},
                      StatusLevel::Normal,
                      true,
                      true};
    // An offline camera shows when it went offline and raises the field to Failure.
    if (s.cameraOnline) {
        field.text += uiText("StatusFields", " 在线");
        field.brief = uiText("StatusFields", "相机在线");
    } else {
        field.text += uiText("StatusFields", " 离线 自 ") + at(s.since);
        field.brief = uiText("StatusFields", "相机离线");
        field.level = StatusLevel::Failure;
    }
    field.details = uiText("StatusFields", "最后通信 ") + at(s.lastSignOfLife);
    // The last command, with its outcome and any failure reason, is added only when one is known.
    if (s.control.known)
        field.details += uiText("StatusFields", "\n最后命令 ") + s.control.command + " " +
                         at(s.control.at) +
                         (s.control.ok ? uiText("StatusFields", " 成功")
                                       : uiText("StatusFields", " 失败: ") + s.control.reason);
    return field;
}

StatusField videoField(const StationSnapshot& s)
{
    StatusField field{"statusVideo", {}, {}, StatusLevel::Normal, true, true};
    if (s.video.live) {
        field.text =
            uiText("StatusFields", "视频 ") + std::to_string(s.video.framesLastSecond) + " fps";
    } else {
        field.text = uiText("StatusFields", "无视频 自 ") +
                     at(s.video.lastFrame != 0 ? s.video.lastFrame : s.startedAt);
        field.level = StatusLevel::Failure;
        field.brief = uiText("StatusFields", "无视频");
    }
    field.details =
        uiText("StatusFields", "视频连接 ") +
        (s.video.connected ? uiText("StatusFields", "已连接") : uiText("StatusFields", "未连接")) +
        uiText("StatusFields", " 自 ") +
        at(s.video.connectedAt != 0 ? s.video.connectedAt : s.startedAt) +
        uiText("StatusFields", "\n最后一帧 ") + at(s.video.lastFrame);
    return field;
}

StatusField recordField(const StationSnapshot& s)
{
    const auto& r = s.records;
    StatusField field{"statusRecords", {}, {}, StatusLevel::Normal, true};
    field.text =
        uiText("StatusFields", "最后记录 ") + at(r.lastRecord) + uiText("StatusFields", " 今日 ") +
        std::to_string(r.recordsToday) + uiText("StatusFields", " 条 记录连接") +
        (r.connected ? uiText("StatusFields", "已连接") : uiText("StatusFields", "未连接"));
    // While the record connection is down, the brief text and the Warning level replace today's
    // count.
    field.brief = r.connected ? uiText("StatusFields", "今日 ") + std::to_string(r.recordsToday) +
                                    uiText("StatusFields", " 条")
                              : uiText("StatusFields", "记录未连接");
    if (!r.connected)
        field.level = StatusLevel::Warning;
    field.details =
        uiText("StatusFields", "记录连接 ") + (r.peer.empty() ? std::string("--") : r.peer) + " " +
        (r.connected ? uiText("StatusFields", "连接于 ") : uiText("StatusFields", "断开于 ")) +
        at(r.changedAt) + uiText("StatusFields", "\n最后心跳 ") + at(r.lastHeartbeat) +
        uiText("StatusFields", "\n今日图像 ") + std::to_string(r.imagesToday) +
        uiText("StatusFields", " 张");
    return field;
}

StatusField storageField(const StationSnapshot& s)
{
    const auto& d = s.storage;
    StatusField field{"statusStorage",
                      uiText("StatusFields", "存储 ") + d.recordFolder,
                      {},
                      StatusLevel::Normal,
                      true};
    field.details = d.recordFolder;
    if (d.spaceKnown) {
        field.text += uiText("StatusFields", " 剩余 ") + byteText(d.freeBytes);
        field.brief = uiText("StatusFields", "剩余 ") + byteText(d.freeBytes);
        field.details += uiText("StatusFields", "\n剩余 ") + byteText(d.freeBytes) +
                         uiText("StatusFields", " / 共 ") + byteText(d.totalBytes);
        // Low when free space is under the fixed byte floor or under LOW_SPACE_PERCENT of the
        // total; the percent test is done in integers as free*100 < total*percent. A total of 0
        // skips the percent test.
        const bool low = d.freeBytes < LOW_SPACE_BYTES ||
                         (d.totalBytes > 0 && d.freeBytes * 100 < d.totalBytes * LOW_SPACE_PERCENT);
        if (low)
            field.level = StatusLevel::Warning;
    }
    // A storage error comes last, so its Failure level and brief text override a low-space
    // Warning.
    if (!s.records.storageError.empty()) {
        field.text += uiText("StatusFields", " 保存失败");
        field.brief = uiText("StatusFields", "存储 保存失败");
        field.details += "\n" + at(s.records.storageErrorAt) + " " + s.records.storageError;
        field.level = StatusLevel::Failure;
    }
    return field;
}

StatusField commandField(const StationSnapshot& s)
{
    // Hidden and at Failure level by default. It is shown only when the last command failed less
    // than COMMAND_FAILURE_SHOWN_MS before the snapshot's time.
    StatusField field{"statusCommand", {}, {}, StatusLevel::Failure, false};
    const auto& c = s.control;
    if (c.known && !c.ok && s.now - c.at < COMMAND_FAILURE_SHOWN_MS) {
        field.visible = true;
        field.text = uiText("StatusFields", "相机命令失败: ") + c.reason;
        field.details = c.command + " " + at(c.at) + " " + c.reason;
    }
    return field;
}

} // namespace

std::string byteText(uint64_t bytes)
{
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Divides by 1024 until below 1024 or at TiB. For example, 1536 bytes gives 1.5 in KiB,
    // printed with no decimals as "2 KiB"; GiB and TiB keep one decimal.
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit >= 3)
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    return text;
}

std::vector<StatusField> statusFields(const StationSnapshot& state, const std::string& cameraIp)
{
    // Fixed order: camera, video, records, storage, command.
    return {cameraField(state, cameraIp), videoField(state), recordField(state),
            storageField(state), commandField(state)};
}

StatusField historyField(const HistoryStatus& status, const std::string& journalPath)
{
    StatusField field{"statusHistory", historyStatusText(status), journalPath, StatusLevel::Normal,
                      true};
    // The level rises to Failure when there is no history or rows were dropped. Otherwise it rises
    // to Warning on a replication error or a commit retry.
    if (!status.available || status.droppedRows > 0)
        field.level = StatusLevel::Failure;
    else if (!status.replicationError.empty() || !status.commitRetry.empty())
        field.level = StatusLevel::Warning;
    // The brief text follows the same precedence: unavailable, dropped rows, server error, then
    // waiting or saved.
    if (!status.available)
        field.brief = uiText("StatusFields", "历史: 无");
    else if (status.droppedRows > 0)
        field.brief = uiText("StatusFields", "历史 丢失 ") + std::to_string(status.droppedRows) +
                      uiText("StatusFields", " 行");
    else if (!status.replicationError.empty())
        field.brief = uiText("StatusFields", "服务器不可用");
    else
        field.brief = status.rowsWaiting > 0 ? uiText("StatusFields", "历史 待写")
                                             : uiText("StatusFields", "历史 已保存");
    // When replicating, the details add the rows still to send, or the replication error instead.
    if (status.replicating)
        field.details += uiText("StatusFields", "\n服务器 ") +
                         (status.replicationError.empty() ? std::to_string(status.rowsToSend) +
                                                                uiText("StatusFields", " 行待传")
                                                          : status.replicationError);
    return field;
}

std::string alarmText(const Alarm& alarm)
{
    std::string text = uiText("AlarmKind", alarmKindCaption(alarm.kind));
    // A negative target means the alarm names no target.
    if (alarm.target >= 0)
        text += uiText("StatusFields", " 靶标") + std::to_string(alarm.target);
    // Limit alarms add the axis and the value and limit in millimetres with two decimals, for
    // example "1.25/1.00 mm".
    if (alarm.kind == AlarmKind::Limit) {
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, " %s %.2f/%.2f mm", alarmAxisName(alarm.axis),
                      alarm.valueMm, alarm.limitMm);
        text += numbers;
    }
    if (!alarm.detail.empty())
        text += " " + uiText("AlarmDetail", alarm.detail.c_str());
    return text;
}

StatusField alarmField(const std::vector<Alarm>& alarms, const AlarmNotes& notes)
{
    StatusField field{
        "statusAlarm", uiText("StatusFields", "无报警"), {}, StatusLevel::Normal, true};
    int unacknowledged = 0;
    int active = 0;
    const Alarm* newestActive = nullptr;  // unacknowledged
    const Alarm* newestCleared = nullptr; // unacknowledged
    for (const Alarm& alarm : alarms) {
        if (alarm.active())
            ++active;
        if (alarm.acknowledged())
            continue;
        ++unacknowledged;
        (alarm.active() ? newestActive : newestCleared) = &alarm;
    }
    // The total is appended only when more than one alarm is unacknowledged.
    const std::string count = unacknowledged > 1 ? uiText("StatusFields", " (共") +
                                                       std::to_string(unacknowledged) +
                                                       uiText("StatusFields", "条未确认)")
                                                 : "";
    // Precedence: an active unacknowledged alarm gives Failure; otherwise a cleared unacknowledged
    // one gives Warning; otherwise active but all-acknowledged alarms give Warning with their
    // count.
    if (newestActive) {
        field.text = uiText("StatusFields", "报警: ") + alarmText(*newestActive) + count;
        field.details = newestActive->raisedAt + " " + alarmText(*newestActive);
        field.level = StatusLevel::Failure;
    } else if (newestCleared) {
        field.text = uiText("StatusFields", "已恢复 待确认: ") + alarmText(*newestCleared) + count;
        field.details = newestCleared->raisedAt + " " + alarmText(*newestCleared) +
                        uiText("StatusFields", "\n已恢复 ") + newestCleared->clearedAt;
        field.level = StatusLevel::Warning;
    } else if (active > 0) {
        field.text = uiText("StatusFields", "报警: ") + std::to_string(active) +
                     uiText("StatusFields", "条已确认");
        field.level = StatusLevel::Warning;
    }
    // Each note raises a Normal field to Warning but never lowers Failure, and it joins the text
    // with " · " once the field already reports something.
    const auto note = [&field](const std::string& text, const std::string& details) {
        field.text += (field.level == StatusLevel::Normal ? " " : " · ") + text;
        field.details += (field.details.empty() ? "" : "\n") + details;
        if (field.level == StatusLevel::Normal)
            field.level = StatusLevel::Warning;
    };
    if (notes.limitsPending)
        note(uiText("StatusFields", "限值未载入"),
             uiText("StatusFields", "报警限值无法从数据库读取: 沿用上次的限值, 正在重试"));
    if (!notes.commandFailure.empty())
        note(uiText("StatusFields", "报警程序失败"),
             uiText("StatusFields", "报警程序失败: ") + notes.commandFailure);
    // Unlisted alarms add a details line only; they change neither the text nor the level.
    if (notes.unlisted > 0)
        field.details += (field.details.empty() ? "" : "\n") + uiText("StatusFields", "另有 ") +
                         std::to_string(notes.unlisted) +
                         uiText("StatusFields", " 条未列出的报警仍在继续");
    // The hint to open the alarm list is added whenever there are alarms or any raised level.
    if (field.level != StatusLevel::Normal || !alarms.empty())
        field.details +=
            (field.details.empty() ? "" : "\n") + uiText("StatusFields", "点击打开报警列表");
    return field;
}

int statusPriority(const std::string& name)
{
    static const char* const order[] = {"statusAlarm",   "statusCamera",  "statusVideo",
                                        "statusCommand", "statusRecords", "statusHistory",
                                        "statusStorage"};
    for (int i = 0; i < int(std::size(order)); ++i)
        if (name == order[i])
            return i;
    // Unknown names rank after all the listed ones, all with the same value.
    return int(std::size(order));
}

std::vector<FieldFit> fitFields(const std::vector<FieldSpace>& byPriority, int available)
{
    // Every field starts whole; used is the sum of the whole widths.
    std::vector<FieldFit> fits(byPriority.size(), FieldFit::Whole);
    int used = 0;
    for (const FieldSpace& field : byPriority)
        used += field.whole;
    // The least important give way first: quiet fields to their brief text, then loud ones to
    // theirs, then quiet fields not at all. A loud field is never shortened below its brief.
    const auto giveWay = [&](bool loud, FieldFit to) {
        // Walks from the least important field and stops as soon as the fields fit.
        for (size_t i = byPriority.size(); i-- > 0 && used > available;) {
            const FieldSpace& field = byPriority[i];
            if (field.loud != loud || fits[i] == to || fits[i] == FieldFit::Hidden)
                continue;
            const int now = fits[i] == FieldFit::Whole ? field.whole : field.brief;
            // A field without a brief text, or with one no narrower than its current width, is not
            // shortened.
            if (to == FieldFit::Brief && (field.brief <= 0 || field.brief >= now))
                continue;
            // For example, three quiet fields of 100 with briefs of 40 and 250 available: used is
            // 300, and the last one going brief frees 60, so used becomes 240 and the other two
            // stay whole.
            used -= now - (to == FieldFit::Brief ? field.brief : 0);
            fits[i] = to;
        }
    };
    giveWay(false, FieldFit::Brief);
    giveWay(true, FieldFit::Brief);
    // Only quiet fields are ever hidden; a loud field keeps at least its brief text even if the
    // bar stays too full.
    giveWay(false, FieldFit::Hidden);
    return fits;
}
