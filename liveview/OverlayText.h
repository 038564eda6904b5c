#pragma once

// The texts drawn over the live picture (UTF-8).

#include <string>

#include <json/json.h>

#include "liveview/core/TargetSlot.h"
#include "platform/UiText.h"

// "index,黑|白,mm,pixels,ddp", e.g. "0,黑,90,90,0.30".
std::string targetLabel(int index, const TargetSlot& slot);

// "offset.x,offset.y,circ.d,circ.s" of one result entry, e.g. "1.25,-0.50,90.0,0.9".
std::string resultLabel(const Json::Value& result);
std::string resultLabel(double x, double y, double d, double s);

// The label of a result whose target was not found ("Retcode" not 0), in place of its numbers.
inline constexpr const char* LOST_LABEL = UI_TEXT_NOOP("OverlayText", "丢失");

// "fps:25.0".
std::string fpsLabel(double fps);
