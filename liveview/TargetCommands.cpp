/*
 * Commands on the camera view's target list: saving it to the camera, and asking before deleting
 * one. Saving copies the slots under the view's lock and then, outside the lock, reads the
 * camera's current targets. It builds the new list from the copy and those targets, writes it back
 * and reloads the written document into the view. Deleting builds its question from a locked copy
 * of the slot and the camera's name for it, and deletes only after a yes.
 */
#include "liveview/TargetCommands.h"

#include <algorithm>
#include <utility>

#include <QCoreApplication>
#include <QString>

#include "config/CommandRun.h"
#include "link/CtrlMethod.h"
#include "link/HTcpCtrlSocket.h"
#include "liveview/CameraView.h"
#include "liveview/OverlayText.h"
#include "liveview/core/Targets.h"
#include "platform/ui/MessageBox.h"
#include "runtime/JsonAccess.h"

Json::Value BuildTargetsDocument(CameraView& view, const Json::Value& cameraTargets)
{
    Json::Value document;
    view.TargetsToJson(document, cameraTargets);
    return document;
}

bool SaveTargets(CameraView* view)
{
    if (!view)
        return false;
    // The list is taken under the lock and sent without it, so the network round trip does not
    // hold the view. The document is loaded back whenever the camera was read, even when the write
    // was not taken.
    const TargetSave save = SendTargetList(TakeTargetList(*view));
    if (save.document)
        view->LoadTargets(*save.document);
    return save.taken;
}

std::vector<TargetSlot> TakeTargetList(CameraView& view)
{
    HLockGuard guard(view);
    // A negative count gives an empty list instead of a reversed range.
    return {view.m_targets, view.m_targets + std::max(0, view.m_targetCount)};
}

TargetSave SendTargetList(const std::vector<TargetSlot>& list)
{
    // The reply carries the whole target list, hence the large channel.
    CommandRun run("camera_set_tpd", ctrl::SET_TPD.name, HTcpCtrlSocket::TPD_CAPACITY);
    Json::Value camera;
    if (!run.connect() || !run.read(ctrl::GET_TPD, camera))
        return {};
    // As CameraView::TargetsToJson writes it.
    Json::Value document(Json::objectValue);
    document["targets"] =
        targetSlotsToJson(list.data(), static_cast<int>(list.size()), jsonField(camera, "targets"));
    TargetSave save;
    save.taken = run.write(ctrl::SET_TPD, document);
    save.document = std::move(document);
    return save;
}

QString DeleteQuestion(CameraView& view, int index)
{
    TargetSlot slot;
    std::string name;
    {
        HLockGuard guard(view);
        if (index < 0 || index >= view.m_targetCount)
            return {};
        slot = view.m_targets[index];
        const Json::Value& loaded = jsonField(view.m_targetDoc, "targets");
        // origin indexes the loaded entry the slot came from. A negative origin, or one past the
        // loaded list, leaves the question without a camera name.
        if (slot.origin >= 0 && loaded.isArray() &&
            static_cast<Json::ArrayIndex>(slot.origin) < loaded.size()) {
            const Json::Value& member =
                jsonField(loaded[static_cast<Json::ArrayIndex>(slot.origin)], "name");
            if (member.isString())
                name = member.asString();
        }
    }
    const QString label = QString::fromStdString(targetLabel(index, slot));
    const QString named =
        name.empty() ? QString()
                     : QCoreApplication::translate("TargetCommands", " (相机中的名称 \"%1\")")
                           .arg(QString::fromStdString(name));
    return QCoreApplication::translate("TargetCommands",
                                       "删除靶标 %1%2？\n靶标 %3\n保存后相机中的靶标才会删除。")
        .arg(index)
        .arg(named, label);
}

bool DeleteChosenTarget(CameraView* view, QWidget* parent)
{
    if (!view)
        return false;
    const int index = view->targetToDelete();
    if (index < 0)
        return false;
    if (!askYesNo(parent, DeleteQuestion(*view, index), applicationTitle()))
        return false;
    return view->DeleteTarget(index);
}
