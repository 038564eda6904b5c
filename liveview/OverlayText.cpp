/*
 * Formats the UTF-8 labels drawn over the live picture: a target slot's label, a result's offset
 * and circle numbers, and the frame rate. Each is printed into a fixed stack buffer, which
 * snprintf cuts short rather than overruns, and then copied into the returned string.
 */
#include "liveview/OverlayText.h"

#include <cstdio>

#include "platform/UiText.h"
#include "runtime/JsonAccess.h"

namespace {

// Long enough for any label of sane values; a hostile record's huge numbers are only cut.
constexpr size_t LABEL_SIZE = 256;

} // namespace

std::string targetLabel(int index, const TargetSlot& slot)
{
    // The colour word comes through the UI translation, so the label uses the shown language. Any
    // type other than the black dot is labelled white.
    const std::string type =
        uiText("OverlayText", slot.type == TARGET_BLACK_DOT ? UI_TEXT_NOOP("OverlayText", "黑")
                                                            : UI_TEXT_NOOP("OverlayText", "白"));
    char text[LABEL_SIZE];
    std::snprintf(text, sizeof text, "%d,%s,%d,%d,%.2f", index, type.c_str(), slot.target_mm,
                  slot.target_pixels, static_cast<double>(slot.target_ddp));
    return text;
}

std::string resultLabel(const Json::Value& result)
{
    const Json::Value& offset = jsonField(result, "offset");
    const Json::Value& circle = jsonField(result, "circ");
    return resultLabel(jsonDouble(jsonField(offset, "x")), jsonDouble(jsonField(offset, "y")),
                       jsonDouble(jsonField(circle, "d")), jsonDouble(jsonField(circle, "s")));
}

std::string resultLabel(double x, double y, double d, double s)
{
    char text[LABEL_SIZE];
    std::snprintf(text, sizeof text, "%.2f,%.2f,%.1f,%.1f", x, y, d, s);
    return text;
}

std::string fpsLabel(double fps)
{
    char text[LABEL_SIZE];
    std::snprintf(text, sizeof text, "fps:%.1f", fps);
    return text;
}
