#pragma once

// The target commands of the menu that reach the camera.

#include <json/json.h>

class CameraView;

// The "tpd_cfg" document of a target save: an object holding only the view's "targets"
// (null when the list is empty). The view reloads its list from it, as after every save.
Json::Value BuildTargetsDocument(CameraView& view);

// Menu 1062: sends the view's target list to the camera with camera_set_tpd.
void SaveTargets(CameraView* view);
