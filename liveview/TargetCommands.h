#pragma once

// The target commands of the menu: deleting a target from the view's list, and saving the list
// to the camera.

#include <optional>
#include <vector>

#include <QString>
#include <json/json.h>

#include "liveview/core/TargetSlot.h"

class CameraView;
class QWidget;

// The "tpd_cfg" document of a target save: an object holding only the view's "targets"
// (null when the list is empty), each entry loaded from the camera starting from its entry in
// cameraTargets. The view reloads its list from it, as after every save.
Json::Value BuildTargetsDocument(CameraView& view,
                                 const Json::Value& cameraTargets = Json::Value());

// Menu 1062: reads the camera's target list and, on the same connection, sends the view's
// list merged into it (members the client does not know kept). Nothing is sent when the read
// fails: a list built without it would erase them. True when the camera took the list.
bool SaveTargets(CameraView* view);

// The same in two halves, so that the exchange runs off the GUI thread. TakeTargetList copies
// the view's list under its lock; SendTargetList (any thread, on the calling thread's camera)
// does the read and the write and gives the document the view reloads its list from (none
// when the read failed) and whether the camera took the list.
std::vector<TargetSlot> TakeTargetList(CameraView& view);
struct TargetSave {
    std::optional<Json::Value> document;
    bool taken = false;
};
TargetSave SendTargetList(const std::vector<TargetSlot>& list);

// The question menu 1061 asks before removing target index: its number and label as drawn,
// and the camera's name for it when the camera gave one.
QString DeleteQuestion(CameraView& view, int index);

// Menu 1061: removes the selected target, else the last, after a Yes to DeleteQuestion. The
// camera keeps its targets until the list is saved. True when a target was removed.
bool DeleteChosenTarget(CameraView* view, QWidget* parent);
