// The menu bar of the main window: every item, its tick and its disabled state.

#include "app/MainFrame.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

#include "app/MainFrameIds.h"
#include "app/MainWindow.h"
#include "config/CameraCommands.h"
#include "runtime/CameraContext.h"

#include <utility>

namespace {

// GUI thread only.
std::function<void(int)> g_beforeCommand;

// Every menu item ends here: the hook set by MainFrameSetBeforeCommand, if one is set, sees the
// command id first, and only then does MainFrameOnCommand act on it.
void runCommand(int id)
{
    if (g_beforeCommand)
        g_beforeCommand(id);
    MainFrameOnCommand(id);
}

// Enabled and Disabled make a plain item. Ticked and Unticked make a checkable item, which is
// always left enabled.
enum class ItemState { Enabled, Disabled, Ticked, Unticked };

// The items' source texts are marked where they are listed and translated here.
QString menuText(const char* source)
{
    // The context must match the one given to QT_TRANSLATE_NOOP where the texts are listed, or the
    // lookup finds nothing and the source text is shown.
    return QCoreApplication::translate("MainFrameMenus", source);
}

QAction* addItem(QMenu* menu, int id, const char* text, ItemState state)
{
    QAction* action = menu->addAction(menuText(text));
    // The name is "cmd" followed by the id, so CMD_EXIT's item is "cmd1003". This lets items be
    // found by their command number.
    action->setObjectName(QStringLiteral("cmd%1").arg(id));
    if (state == ItemState::Ticked || state == ItemState::Unticked) {
        action->setCheckable(true);
        // A checkable QAction flips its own tick when it is triggered, so the command handler
        // already sees the new state.
        action->setChecked(state == ItemState::Ticked);
    }
    action->setEnabled(state != ItemState::Disabled);
    // The lambda keeps only the id. Using the menu as the context object ends the connection when
    // the menu is destroyed.
    QObject::connect(action, &QAction::triggered, menu, [id] { runCommand(id); });
    return action;
}

QMenu* addMenu(QMenuBar* bar, const char* text)
{
    // The menu is appended to the bar, so menus appear in the order they are added below.
    return bar->addMenu(menuText(text));
}

ItemState tickedIf(bool ticked)
{
    return ticked ? ItemState::Ticked : ItemState::Unticked;
}

} // namespace

void MainFrameSetBeforeCommand(std::function<void(int)> before)
{
    // Setting an empty function removes the hook, because runCommand tests it before the call.
    g_beforeCommand = std::move(before);
}

void MainFrameBuildMenus(MainWindow* window)
{
    MainFrameState* frame = window->frame();
    QMenuBar* bar = window->menuBar();
    // The bar and the stored menus are reached through the frame. MainWindow's destructor nulls
    // these pointers again, and only when the frame still names that window.
    frame->menuBar = bar;

    frame->menuConnect = addMenu(bar, QT_TRANSLATE_NOOP("MainFrameMenus", "连接(&C)"));
    addItem(frame->menuConnect, CMD_CONNECT, QT_TRANSLATE_NOOP("MainFrameMenus", "连接(&O)"),
            ItemState::Enabled);
    addItem(frame->menuConnect, CMD_DISCONNECT, QT_TRANSLATE_NOOP("MainFrameMenus", "断开(&D)"),
            ItemState::Enabled);
    addItem(frame->menuConnect, CMD_EXIT, QT_TRANSLATE_NOOP("MainFrameMenus", "退出(&X)"),
            ItemState::Enabled);

    frame->menuView = addMenu(bar, QT_TRANSLATE_NOOP("MainFrameMenus", "视图(&V)"));
    addItem(frame->menuView, CMD_VIEW_VIDEO, QT_TRANSLATE_NOOP("MainFrameMenus", "实时视频(&V)"),
            ItemState::Ticked);
    addItem(frame->menuView, CMD_VIEW_CHART,
            QT_TRANSLATE_NOOP("MainFrameMenus", "实时位移图表(&C)"), ItemState::Ticked);
    // The submenu sits inside the view menu. It is kept in the frame so the ticks of its two items
    // can be reached later.
    frame->menuChartType =
        frame->menuView->addMenu(menuText(QT_TRANSLATE_NOOP("MainFrameMenus", "图表类型(&C)")));
    // The curve starts ticked and the histogram unticked, so at first exactly one of the two is
    // shown as chosen.
    addItem(frame->menuChartType, CMD_CHART_CURVE, QT_TRANSLATE_NOOP("MainFrameMenus", "曲线(&L)"),
            ItemState::Ticked);
    addItem(frame->menuChartType, CMD_CHART_HISTOGRAM,
            QT_TRANSLATE_NOOP("MainFrameMenus", "直方图(&H)"), ItemState::Unticked);

    frame->menuControl = addMenu(bar, QT_TRANSLATE_NOOP("MainFrameMenus", "控制(&T)"));
    addItem(frame->menuControl, CMD_EXPOSURE, QT_TRANSLATE_NOOP("MainFrameMenus", "曝光参数(&E)"),
            ItemState::Enabled);
    addItem(frame->menuControl, CMD_NETWORK, QT_TRANSLATE_NOOP("MainFrameMenus", "网络参数(&N)"),
            ItemState::Enabled);
    addItem(frame->menuControl, CMD_UPLOAD, QT_TRANSLATE_NOOP("MainFrameMenus", "上传参数(&U)"),
            ItemState::Enabled);
    addItem(frame->menuControl, CMD_DETECTION, QT_TRANSLATE_NOOP("MainFrameMenus", "检测参数(&P)"),
            ItemState::Enabled);
    addItem(frame->menuControl, CMD_TRIGGER,
            QT_TRANSLATE_NOOP("MainFrameMenus", "手动抓拍/清零(&C)"), ItemState::Enabled);
    // These two mirror the trigger settings the run loop read before the window was built.
    addItem(frame->menuControl, CMD_AUTO_TRIGGER,
            QT_TRANSLATE_NOOP("MainFrameMenus", "自动抓拍(1次/30秒)(&A)"),
            tickedIf(currentCamera().autoTrigger != 0));
    addItem(frame->menuControl, CMD_VIDEO_TRIGGER,
            QT_TRANSLATE_NOOP("MainFrameMenus", "实时靶标检测(&D)"),
            tickedIf(currentCamera().videoTrigger != 0));
    addItem(frame->menuControl, CMD_REBOOT, QT_TRANSLATE_NOOP("MainFrameMenus", "重启相机(&R)"),
            ItemState::Enabled);

    frame->menuTargets = addMenu(bar, QT_TRANSLATE_NOOP("MainFrameMenus", "靶标(&B)"));
    addItem(frame->menuTargets, CMD_TARGET_ADD, QT_TRANSLATE_NOOP("MainFrameMenus", "添加(&A)"),
            ItemState::Enabled);
    addItem(frame->menuTargets, CMD_TARGET_DELETE, QT_TRANSLATE_NOOP("MainFrameMenus", "删除(&D)"),
            ItemState::Enabled);
    addItem(frame->menuTargets, CMD_TARGET_SAVE, QT_TRANSLATE_NOOP("MainFrameMenus", "保存(&S)"),
            ItemState::Enabled);
    addItem(frame->menuTargets, CMD_ALARM_LIMITS,
            QT_TRANSLATE_NOOP("MainFrameMenus", "报警限值(&L)…"), ItemState::Enabled);
    addItem(frame->menuTargets, CMD_ALARM_LIST,
            QT_TRANSLATE_NOOP("MainFrameMenus", "报警列表(&W)…"), ItemState::Enabled);

    // The data menu is not stored in the frame, so no other code changes it after it is built.
    // Only its items' commands reach it.
    QMenu* menuData = addMenu(bar, QT_TRANSLATE_NOOP("MainFrameMenus", "数据(&D)"));
    addItem(menuData, CMD_EXPORT_CSV, QT_TRANSLATE_NOOP("MainFrameMenus", "导出CSV(&E)…"),
            ItemState::Enabled);
    addItem(menuData, CMD_HISTORY_CHART, QT_TRANSLATE_NOOP("MainFrameMenus", "历史曲线(&H)…"),
            ItemState::Enabled);
    addItem(menuData, CMD_REPORT, QT_TRANSLATE_NOOP("MainFrameMenus", "生成报告(&R)…"),
            ItemState::Enabled);

    frame->menuAbout = addMenu(bar, QT_TRANSLATE_NOOP("MainFrameMenus", "关于(&A)"));
    // CMD_ABOUT is 2000, which is outside the 1001–1072 range the other items use.
    addItem(frame->menuAbout, CMD_ABOUT, QT_TRANSLATE_NOOP("MainFrameMenus", "关于TORVEX(&D)"),
            ItemState::Enabled);
}
