// The menu bar of the main window: every item, its tick and its disabled state.

#include "app/MainFrame.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "app/MainFrameIds.h"
#include "app/MainWindow.h"
#include "config/CameraCommands.h"
#include "runtime/CameraContext.h"

namespace {

enum class ItemState { Enabled, Disabled, Ticked, Unticked };

QAction* addItem(QMenu* menu, int id, const char* text, ItemState state)
{
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(QStringLiteral("cmd%1").arg(id));
    if (state == ItemState::Ticked || state == ItemState::Unticked) {
        action->setCheckable(true);
        action->setChecked(state == ItemState::Ticked);
    }
    action->setEnabled(state != ItemState::Disabled);
    QObject::connect(action, &QAction::triggered, menu, [id] { MainFrameOnCommand(id); });
    return action;
}

QMenu* addMenu(QMenuBar* bar, const char* text)
{
    return bar->addMenu(QString::fromUtf8(text));
}

ItemState tickedIf(bool ticked)
{
    return ticked ? ItemState::Ticked : ItemState::Unticked;
}

} // namespace

void MainFrameBuildMenus(MainWindow* window)
{
    MainFrameState* frame = window->frame();
    QMenuBar* bar = window->menuBar();
    frame->menuBar = bar;

    frame->menuConnect = addMenu(bar, "连接(&C)");
    addItem(frame->menuConnect, CMD_CONNECT, "连接(&O)", ItemState::Enabled);
    addItem(frame->menuConnect, CMD_DISCONNECT, "断开(&D)", ItemState::Enabled);
    addItem(frame->menuConnect, CMD_EXIT, "退出(&X)", ItemState::Enabled);

    frame->menuView = addMenu(bar, "视图(&V)");
    addItem(frame->menuView, CMD_VIEW_VIDEO, "实时视频(&V)", ItemState::Ticked);
    addItem(frame->menuView, CMD_VIEW_CHART, "实时位移图表(&C)", ItemState::Ticked);
    frame->menuChartType = frame->menuView->addMenu(QString::fromUtf8("图表类型(&C)"));
    addItem(frame->menuChartType, CMD_CHART_CURVE, "曲线(&L)", ItemState::Ticked);
    addItem(frame->menuChartType, CMD_CHART_HISTOGRAM, "直方图(&H)", ItemState::Unticked);

    frame->menuControl = addMenu(bar, "控制(&T)");
    addItem(frame->menuControl, CMD_EXPOSURE, "曝光参数(&E)", ItemState::Enabled);
    addItem(frame->menuControl, CMD_NETWORK, "网络参数(&N)", ItemState::Enabled);
    addItem(frame->menuControl, CMD_UPLOAD, "上传参数(&U)", ItemState::Enabled);
    addItem(frame->menuControl, CMD_DETECTION, "检测参数(&P)", ItemState::Enabled);
    addItem(frame->menuControl, CMD_TRIGGER, "手动抓拍/清零(&C)", ItemState::Enabled);
    // These two mirror the trigger settings the run loop read before the window was built.
    addItem(frame->menuControl, CMD_AUTO_TRIGGER, "自动抓拍(1次/30秒)(&A)",
            tickedIf(currentCamera().autoTrigger != 0));
    addItem(frame->menuControl, CMD_VIDEO_TRIGGER, "实时靶标检测(&D)",
            tickedIf(currentCamera().videoTrigger != 0));
    addItem(frame->menuControl, CMD_REBOOT, "重启相机(&R)", ItemState::Enabled);

    frame->menuTargets = addMenu(bar, "靶标(&B)");
    addItem(frame->menuTargets, CMD_TARGET_ADD, "添加(&A)", ItemState::Enabled);
    addItem(frame->menuTargets, CMD_TARGET_DELETE, "删除(&D)", ItemState::Enabled);
    addItem(frame->menuTargets, CMD_TARGET_SAVE, "保存(&S)", ItemState::Enabled);
    addItem(frame->menuTargets, CMD_ALARM_LIMITS, "报警限值(&L)…", ItemState::Enabled);
    addItem(frame->menuTargets, CMD_ALARM_LIST, "报警列表(&W)…", ItemState::Enabled);

    QMenu* menuData = addMenu(bar, "数据(&D)");
    addItem(menuData, CMD_EXPORT_CSV, "导出CSV(&E)…", ItemState::Enabled);

    frame->menuAbout = addMenu(bar, "关于(&A)");
    addItem(frame->menuAbout, CMD_ABOUT, "关于TORVEX(&D)", ItemState::Enabled);
}
