#include "liveview/TargetCommands.h"

#include "config/CameraCommands.h"
#include "liveview/CameraView.h"

Json::Value BuildTargetsDocument(CameraView& view)
{
    Json::Value document;
    view.TargetsToJson(document);
    return document;
}

void SaveTargets(CameraView* view)
{
    if (!view)
        return;
    camera_set_tpd(BuildTargetsDocument(*view));
}
