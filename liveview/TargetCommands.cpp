#include "liveview/TargetCommands.h"

#include <QCoreApplication>
#include <QString>

#include "config/CommandRun.h"
#include "link/CtrlMethod.h"
#include "link/HTcpCtrlSocket.h"
#include "liveview/CameraView.h"
#include "liveview/OverlayText.h"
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
    // The reply carries the whole target list, hence the large channel.
    CommandRun run("camera_set_tpd", ctrl::SET_TPD.name, HTcpCtrlSocket::TPD_CAPACITY);
    Json::Value camera;
    if (!run.connect() || !run.read(ctrl::GET_TPD, camera))
        return false;
    return run.write(ctrl::SET_TPD, BuildTargetsDocument(*view, jsonField(camera, "targets")));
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
