// Under the English translation, every text the operator can see (menus, the status bar, each
// dialog a menu item opens, boxes and questions) has left Chinese behind. Against the camera
// simulator in this process, so the dialogs show what they read from a camera. A station of two
// cameras adds its camera menu, tabs, tiles and status fields.

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTableWidget>

#include "FrameFixture.h"
#include "QuietCamera.h"
#include "StationFixture.h"
#include "alarms/AlarmCenter.h"
#include "app/MainFrameIds.h"
#include "app/StationCamera.h"
#include "app/StationWindow.h"
#include "app/WindowPlacement.h"
#include "chart/ChartChildView.h"
#include "history/History.h"
#include "liveview/CameraView.h"
#include "overview/OverviewTile.h"
#include "overview/TileText.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Language.h"
#include "platform/ui/MessageBox.h"
#include "runtime/HLog.h"
#include "runtime/RunState.h"
#include "runtime/StationState.h"
#include "sim/CameraSim.h"

namespace {

bool hasCjk(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x303f) || (u >= 0x3400 && u <= 0x9fff) ||
            (u >= 0xf900 && u <= 0xfaff) || (u >= 0xff00 && u <= 0xffef))
            return true;
    }
    return false;
}

// Every CJK text a widget and its children show, as "where: text".
class TextSweep final {
public:
    void text(const QString& where, const QString& text)
    {
        if (hasCjk(text))
            m_found.push_back((where + QStringLiteral(": ") + text).toStdString());
    }

    void widget(QWidget* root, const QString& where)
    {
        QList<QWidget*> all = root->findChildren<QWidget*>();
        all.prepend(root);
        for (QWidget* w : all) {
            const QString name = where + QLatin1Char('/') +
                                 QString::fromLatin1(w->metaObject()->className()) +
                                 QLatin1Char(' ') + w->objectName();
            text(name + QStringLiteral(" title"), w->windowTitle());
            text(name + QStringLiteral(" tooltip"), w->toolTip());
            if (auto* label = qobject_cast<QLabel*>(w))
                text(name, label->text());
            if (auto* button = qobject_cast<QAbstractButton*>(w))
                text(name, button->text());
            if (auto* group = qobject_cast<QGroupBox*>(w))
                text(name, group->title());
            if (auto* edit = qobject_cast<QLineEdit*>(w))
                text(name + QStringLiteral(" placeholder"), edit->placeholderText());
            if (auto* combo = qobject_cast<QComboBox*>(w))
                for (int i = 0; i < combo->count(); ++i)
                    text(name + QStringLiteral(" item"), combo->itemText(i));
            if (auto* table = qobject_cast<QTableWidget*>(w)) {
                for (int c = 0; c < table->columnCount(); ++c)
                    if (QTableWidgetItem* item = table->horizontalHeaderItem(c))
                        text(name + QStringLiteral(" column"), item->text());
                for (int r = 0; r < table->rowCount(); ++r) {
                    if (QTableWidgetItem* item = table->verticalHeaderItem(r))
                        text(name + QStringLiteral(" row"), item->text());
                    for (int c = 0; c < table->columnCount(); ++c)
                        if (QTableWidgetItem* item = table->item(r, c))
                            text(name + QStringLiteral(" cell"), item->text());
                }
            }
            if (auto* tabs = qobject_cast<QTabBar*>(w))
                for (int i = 0; i < tabs->count(); ++i)
                    text(name + QStringLiteral(" tab"), tabs->tabText(i));
            if (auto* tile = dynamic_cast<OverviewTile*>(w))
                tileText(name, tile->lines());
            for (QAction* action : w->actions())
                text(name + QStringLiteral(" action"), action->text());
        }
    }

    void menu(QMenu* menu, const QString& where)
    {
        text(where, menu->title());
        for (QAction* action : menu->actions()) {
            text(where + QStringLiteral(" > ") + action->text(), action->text());
            text(where + QStringLiteral(" > ") + action->text() + QStringLiteral(" tooltip"),
                 action->toolTip());
            if (action->menu())
                this->menu(action->menu(), where + QStringLiteral(" > ") + action->text());
        }
    }

    void tileText(const QString& where, const TileLines& lines)
    {
        text(where + QStringLiteral(" state"), QString::fromStdString(lines.state));
        text(where + QStringLiteral(" alarm"), QString::fromStdString(lines.alarm));
    }

    // Triggers the action, sweeping and cancelling each modal dialog it opens.
    void dialogsOf(QAction* action, int& dialogs)
    {
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            ++dialogs;
            widget(modal, action->text());
            apptest::rejectModal(modal);
        });
        watcher.start(10);
        action->trigger();
        // A settings dialog opens once the camera's worker has read its values.
        apptest::settleCommands();
        watcher.stop();
    }

    const std::vector<std::string>& found() const { return m_found; }

private:
    std::vector<std::string> m_found;
};

class EnglishText : public FrameFixture {
protected:
    static void SetUpTestSuite()
    {
        apptest::application();
        sim = newQuietCamera();
        ASSERT_TRUE(sim->start());
        log = new HLog(::testing::TempDir() + "/app_english_log");
    }

    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
        delete log;
        log = nullptr;
        installUiLanguage(UiLanguage::Chinese);
    }

    void SetUp() override
    {
        ASSERT_TRUE(installUiLanguage(UiLanguage::English));
        setCameraIp("127.0.0.1");
        setMessageBoxHook([this](QWidget*, const QString& text, const QString& caption) {
            sweep.text(QStringLiteral("box"), text);
            sweep.text(QStringLiteral("box caption"), caption);
        });
        FrameFixture::SetUp();
        // Questions answer No: nothing is changed on the camera or in the client.
        answerYes = false;
        // An alarm to list and to show in the status bar.
        alarms = std::make_unique<AlarmCenter>(AlarmCenterOptions{}, nullptr);
        alarms->imageStored(false, "127.0.0.1", "disk full");
        ASSERT_EQ(alarms->alarms().size(), 1u);
        g_alarms = alarms.get();
        // Two targets, so the limits dialog lists rows.
        HLockGuard guard(*frame->cameraView);
        frame->cameraView->m_targetCount = 2;
    }

    void TearDown() override
    {
        g_alarms = nullptr;
        FrameFixture::TearDown();
        alarms.reset();
        setMessageBoxHook({});
        installUiLanguage(UiLanguage::Chinese);
    }

    static CameraSim* sim;
    static HLog* log;
    std::unique_ptr<AlarmCenter> alarms;
    TextSweep sweep;
};

CameraSim* EnglishText::sim = nullptr;
HLog* EnglishText::log = nullptr;

TEST_F(EnglishText, MenusStatusBarAndEveryDialogTheMenusOpenShowNoChinese)
{
    MainWindow* window = frame->window;
    for (QAction* top : window->menuBar()->actions())
        if (top->menu())
            sweep.menu(top->menu(), QStringLiteral("menu"));
    sweep.widget(window, QStringLiteral("main window"));

    // Each item once; a dialog it opens (or one nested in it) is swept and cancelled. With a
    // camera connected, exit and disconnect ask first, and No keeps the window.
    MainFrameSetAskBeforeStop(true);
    stationState().videoConnected(true);
    stationState().videoFrame();
    int dialogs = 0;
    for (QAction* action : window->findChildren<QAction*>()) {
        if (!action->objectName().startsWith(QStringLiteral("cmd")))
            continue;
        QList<QWidget*> shownBefore;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                shownBefore.append(top);
        sweep.dialogsOf(action, dialogs);
        // Windows the item left open (the alarm list) are swept and closed.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && !shownBefore.contains(top) && !qobject_cast<QMenu*>(top)) {
                ++dialogs;
                sweep.widget(top, action->text());
                top->close();
            }
        }
        apptest::waitHandlingEvents([] { return false; }, 20);
    }
    for (const QString& question : questions)
        sweep.text(QStringLiteral("question"), question);

    EXPECT_GE(dialogs, 9) << "connection, four settings, add target, alarm limits and list, export";
    EXPECT_GE(questions.size(), 5u)
        << "disconnect, exit, manual capture, restart and delete target ask first";
    for (const std::string& text : sweep.found())
        ADD_FAILURE() << "untranslated: " << text;
}

TEST(EnglishStation, CameraMenuTabsTilesStatusFieldsAndTheirDialogsShowNoChinese)
{
    apptest::application();
    ASSERT_TRUE(installUiLanguage(UiLanguage::English));
    TextSweep sweep;
    std::vector<QString> questions;
    setMessageBoxHook([&](QWidget*, const QString& text, const QString& caption) {
        sweep.text(QStringLiteral("box"), text);
        sweep.text(QStringLiteral("box caption"), caption);
    });
    // No: the camera list stays as it is.
    setQuestionBoxHook([&](QWidget*, const QString& text, const QString&) {
        questions.push_back(text);
        return false;
    });
    int dialogs = 0;
    {
        // Both offline: the tiles and the status fields say since when.
        TestStation fixture({{"north", "127.0.0.2"}, {"", "127.0.0.3"}},
                            (::testing::TempDir() + "/app_english_station.sqlite").c_str());
        MainWindow* window = fixture.window();
        ASSERT_NE(window, nullptr);
        window->refreshStatus();
        // OverviewTile has no meta-object of its own: findChildren would match every widget.
        int tiles = 0;
        for (QWidget* w : window->findChildren<QWidget*>())
            tiles += dynamic_cast<OverviewTile*>(w) != nullptr ? 1 : 0;
        EXPECT_EQ(tiles, 2);
        const QMenu* cameras = window->menuBar()->findChild<QMenu*>(QStringLiteral("menuCameras"));
        ASSERT_NE(cameras, nullptr);
        sweep.menu(const_cast<QMenu*>(cameras), QStringLiteral("menu"));
        sweep.widget(window, QStringLiteral("station window"));
        for (QAction* action : cameras->actions())
            sweep.dialogsOf(action, dialogs);
    }
    // What a tile says of a camera online, busy and alarmed.
    TileStatus busy;
    busy.address = "127.0.0.4";
    busy.online = true;
    busy.busy = true;
    busy.alarmed = true;
    sweep.tileText(QStringLiteral("busy tile"), tileLines(busy));
    for (const QString& question : questions)
        sweep.text(QStringLiteral("question"), question);
    setMessageBoxHook({});
    setQuestionBoxHook({});
    installUiLanguage(UiLanguage::Chinese);

    EXPECT_EQ(dialogs, 2) << "add and rename";
    EXPECT_EQ(questions.size(), 1u) << "remove";
    for (const std::string& text : sweep.found())
        ADD_FAILURE() << "untranslated: " << text;
}

} // namespace
