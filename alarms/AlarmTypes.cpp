/*
 * Maps the alarm enums to their fixed database names, operator captions and units, and fits a
 * limit list to a target count; each function is a plain lookup or an in-place resize.
 */
#include "alarms/AlarmTypes.h"

#include "platform/UiText.h"

const char* alarmKindName(AlarmKind kind)
{
    switch (kind) {
    case AlarmKind::Limit:
        return "limit";
    case AlarmKind::Lost:
        return "lost";
    case AlarmKind::Silent:
        return "silent";
    case AlarmKind::NoMeasurement:
        return "no_measurement";
    case AlarmKind::Storage:
        return "storage";
    }
    // Reached only by a value outside the enumerators, which then gets the empty text.
    return "";
}

const char* alarmAxisName(AlarmAxis axis)
{
    switch (axis) {
    case AlarmAxis::X:
        return "x";
    case AlarmAxis::Y:
        return "y";
    case AlarmAxis::Total:
        return "total";
    // None has no name of its own and falls through to the empty text, as do values outside the
    // enumerators.
    case AlarmAxis::None:
        break;
    }
    return "";
}

const char* alarmKindCaption(AlarmKind kind)
{
    switch (kind) {
    case AlarmKind::Limit:
        return UI_TEXT_NOOP("AlarmKind", "超限");
    case AlarmKind::Lost:
        return UI_TEXT_NOOP("AlarmKind", "靶标丢失");
    case AlarmKind::Silent:
        return UI_TEXT_NOOP("AlarmKind", "相机无数据");
    case AlarmKind::NoMeasurement:
        return UI_TEXT_NOOP("AlarmKind", "无测量数据");
    case AlarmKind::Storage:
        return UI_TEXT_NOOP("AlarmKind", "存储失败");
    }
    return "";
}

const char* alarmUnit(AlarmKind kind)
{
    switch (kind) {
    case AlarmKind::Limit:
        return "mm";
    case AlarmKind::Lost:
        return "records";
    case AlarmKind::Silent:
    case AlarmKind::NoMeasurement:
        return "s";
    case AlarmKind::Storage:
        // Storage alarms measure no quantity, so their unit is empty.
        break;
    }
    return "";
}

const char* alarmStateName(AlarmChange::State state)
{
    switch (state) {
    case AlarmChange::State::Raised:
        return "raised";
    case AlarmChange::State::Cleared:
        return "cleared";
    case AlarmChange::State::Acknowledged:
        return "acknowledged";
    }
    return "";
}

bool fitLimitsToCount(std::vector<TargetLimits>& limits, size_t count)
{
    if (limits.size() == count)
        return false;
    // resize drops trailing limits or appends default ones with no bound set, so new targets are
    // unwatched; e.g. 5 limits fitted to 3 keep targets 0 to 2 and return true.
    limits.resize(count);
    return true;
}
