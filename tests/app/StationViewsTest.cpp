// The station's state on screen: the status bar's texts in each state, and the camera view's
// "no signal" mark drawn by the window while the video thread is stuck.

#include <condition_variable>
#include <mutex>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>

#include "FrameFixture.h"
#include "ViewTestUtil.h"
#include "app/BusyCursor.h"
#include "app/CDialogAlarmLimits.h"
#include "app/MainFrameIds.h"
#include "app/StationStatusBar.h"
#include "app/StatusFields.h"
#include "platform/ui/MessageBox.h"
#include "runtime/StationState.h"

namespace {

// Dereferences the parsed time without a check, so it is only given texts the test knows will
// parse.
WallMs at(const char* text)
{
    return *parseRecordTime(text);
}

// One state of the station: events drive the state and may move the clock it reads, and each text
// is matched as a substring of its field.
struct StatusCase {
    const char* title;
    std::function<void(StationState&, WallMs&)> events;
    // Texts each field must contain; an empty one must not be shown at all.
    const char* camera;
    const char* video;
    const char* records;
    const char* storage;
    const char* command;
    // The fields drawn as failures ('F') or warnings ('W'), others normal ('-'):
    // camera, video, records, storage, command.
    const char* levels;
};

// Each case starts a fresh state at 08:00, with the record folder set and 40 of 100 GiB free. It
// then runs the events, builds the bar from the snapshot and checks the five fields' visibility,
// text and colour.
TEST(StatusBar, ShowsEachStateOfTheStation)
{
    apptest::application();
    const WallMs start = at("2026-05-06 08:00:00.000");
    const StatusCase cases[] = {
        {"nothing heard yet", [](StationState&, WallMs&) {}, "相机 10.0.0.7 离线 自 08:00:00",
         "无视频 自 08:00:00", "最后记录 --:--:-- 今日 0 条 记录连接未连接",
         "存储 /srv/st/record 剩余 40.0 GiB", "", "FFW--"},
        {"all live",
         [](StationState& s, WallMs& clock) {
             // Ten frames 100 ms apart make the video field read 10 fps.
             s.videoConnected(true);
             s.recordConnected("10.0.0.7:41000");
             for (int i = 0; i < 10; ++i) {
                 clock += 100;
                 s.videoFrame();
             }
             s.recordReceived();
             s.imageStored();
         },
         "相机 10.0.0.7 在线", "视频 10 fps", "最后记录 08:00:01 今日 1 条 记录连接已连接",
         "存储 /srv/st/record 剩余 40.0 GiB", "", "-----"},
        {"camera gone for 10 s, a command failed 3 s ago, disk low and a store failed",
         [](StationState& s, WallMs& clock) {
             s.videoConnected(true);
             s.videoFrame();
             s.recordConnected("10.0.0.7:41000");
             s.recordReceived();
             // The last frame and record are at 08:00:00, the record link drops at 08:00:01 and
             // the command fails at 08:00:07. The clock ends at 08:00:10, so the failure is 3 s
             // old and still shown, and camera and video are offline since 08:00:00.
             clock += 1000;
             s.recordDisconnected();
             s.storageFailed("写入失败 x.jpg");
             s.setDiskSpace(900ull << 20, 100ull << 30);
             clock += 6000;
             s.commandDone("camera_set_exposure", false, "无法连接相机");
             clock += 3000;
         },
         "相机 10.0.0.7 离线 自 08:00:00", "无视频 自 08:00:00",
         "最后记录 08:00:00 今日 1 条 记录连接未连接", "剩余 900 MiB 保存失败",
         "相机命令失败: 无法连接相机", "FFWFF"},
        {"a failed command leaves the bar after 10 s; 4 % free is low",
         [](StationState& s, WallMs& clock) {
             // 4 GiB of 100 GiB is 4 %, which the expected levels treat as low (a warning).
             s.setDiskSpace(4ull << 30, 100ull << 30);
             s.commandDone("camera_trigger", false, "相机未完成 trigger");
             // Moving the clock exactly COMMAND_FAILURE_SHOWN_MS past the failure must already
             // hide the command field, so the time it is shown ends at that bound.
             clock += COMMAND_FAILURE_SHOWN_MS;
         },
         "离线", "无视频", "今日 0 条", "剩余 4.0 GiB", "", "FFWW-"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.title);
        WallMs clock = start;
        // The state reads the time through this lambda, which holds the local clock by reference,
        // so each change the events make to clock is seen at once.
        StationState state([&clock] { return clock; });
        state.setRecordFolder("/srv/st/record");
        state.setDiskSpace(40ull << 30, 100ull << 30);
        c.events(state, clock);

        StationStatusBar bar(nullptr);
        bar.resize(1200, 30);
        bar.setFields(statusFields(state.snapshot(), "10.0.0.7"));
        bar.show();
        const char* names[] = {"statusCamera", "statusVideo", "statusRecords", "statusStorage",
                               "statusCommand"};
        const char* texts[] = {c.camera, c.video, c.records, c.storage, c.command};
        for (int i = 0; i < 5; ++i) {
            QLabel* label = bar.field(QString::fromLatin1(names[i]));
            ASSERT_NE(label, nullptr) << names[i];
            // An empty expected text means the field must be hidden, and its text and colour are
            // then not checked.
            if (*texts[i] == '\0') {
                EXPECT_FALSE(label->isVisible()) << names[i];
                continue;
            }
            EXPECT_TRUE(label->isVisible()) << names[i];
            EXPECT_TRUE(label->text().contains(QString::fromUtf8(texts[i])))
                << names[i] << ": " << label->text().toStdString();
            const QString style = label->styleSheet();
            // The level is read from the style sheet's colour: #c00000 is a failure, #ffb000 a
            // warning, anything else normal.
            const char level = style.contains("#c00000")   ? 'F'
                               : style.contains("#ffb000") ? 'W'
                                                           : '-';
            EXPECT_EQ(level, c.levels[i]) << names[i];
        }
        // The details name the full folder and, after a storage failure, its text.
        EXPECT_TRUE(bar.field("statusStorage")->toolTip().contains("/srv/st/record"));
        // Drawn off-screen, a failure field is red where it stands.
        const QImage picture = bar.grab().toImage();
        // The pixel at (1, 1) inside the camera label is exactly red only in the cases whose
        // camera field is a failure.
        QLabel* camera = bar.field("statusCamera");
        const QColor corner = picture.pixelColor(camera->mapTo(&bar, QPoint(1, 1)));
        EXPECT_EQ(corner == QColor(0xc0, 0, 0), c.levels[0] == 'F');
    }
}

TEST(StatusBar, HistoryFieldSaysWhatBecameOfTheRows)
{
    struct Case {
        HistoryStatus status;
        const char* text;
        StatusLevel level;
    };
    HistoryStatus off;
    off.databaseError = "cannot use: file is not a database";
    HistoryStatus kept;
    kept.available = true;
    // Each status is a copy of the one before it with one more change, so the cases build up from
    // kept to sending to server down.
    HistoryStatus waiting = kept;
    waiting.rowsWaiting = 96;
    waiting.droppedRows = 48;
    HistoryStatus synced = kept;
    synced.replicating = true;
    synced.replicationUpToDate = true;
    HistoryStatus sending = synced;
    sending.replicationUpToDate = false;
    sending.rowsToSend = 480;
    HistoryStatus serverDown = sending;
    serverDown.replicationError = "cannot connect: connection refused";
    const Case cases[] = {
        {off, "历史: 无 (cannot use: file is not a database)", StatusLevel::Failure},
        {kept, "历史: 已保存", StatusLevel::Normal},
        {waiting, "历史: 96 行待写, 丢失 48 行", StatusLevel::Failure},
        {synced, "历史: 已保存 · 服务器: 已同步", StatusLevel::Normal},
        {sending, "历史: 已保存 · 服务器: 480 行待传", StatusLevel::Normal},
        {serverDown, "历史: 已保存 · 服务器: 不可用, 480 行待传", StatusLevel::Warning},
    };
    for (const Case& c : cases) {
        // Each field's details must begin with the journal path, whatever the state.
        const StatusField field = historyField(c.status, "/srv/station/measurements.sqlite");
        EXPECT_EQ(field.name, "statusHistory");
        EXPECT_EQ(field.text, c.text);
        EXPECT_EQ(field.level, c.level) << c.text;
        EXPECT_EQ(field.details.rfind("/srv/station/measurements.sqlite", 0), 0u);
    }
    // The replication error text is kept in the details, not in the text shown on the bar.
    EXPECT_NE(historyField(serverDown, "j").details.find("cannot connect: connection refused"),
              std::string::npos);
}

TEST(StatusBar, AlarmFieldShowsTheNewestUnacknowledgedAlarm)
{
    // 31.254 mm against 30 mm is expected as 31.25/30.00, so values show with two decimals.
    Alarm limit;
    limit.id = 1;
    limit.kind = AlarmKind::Limit;
    limit.target = 2;
    limit.axis = AlarmAxis::Total;
    limit.valueMm = 31.254;
    limit.limitMm = 30;
    limit.raisedAt = "2026-12-15T12:00:00.000";
    Alarm silent;
    silent.id = 2;
    silent.kind = AlarmKind::Silent;
    // The silent alarm is raised a minute after the limit alarm, which makes it the newest.
    silent.raisedAt = "2026-12-15T12:01:00.000";
    Alarm limitAcknowledged = limit;
    limitAcknowledged.acknowledgedAt = "2026-12-15T12:02:00.000";
    Alarm silentCleared = silent;
    silentCleared.clearedAt = "2026-12-15T12:03:00.000";
    silentCleared.acknowledgedAt = "2026-12-15T12:04:00.000";
    Alarm limitCleared = limit;
    limitCleared.clearedAt = "2026-12-15T12:05:00.000";
    // Notes add a text after " · ", and a pending note makes an otherwise quiet field amber.
    AlarmNotes pending;
    pending.limitsPending = true;
    AlarmNotes failing;
    failing.commandFailure = "exit status 3";
    struct Case {
        std::vector<Alarm> alarms;
        const char* text;
        StatusLevel level;
        AlarmNotes notes = {};
    };
    // The newest unacknowledged alarm wins, in whatever order the vector lists them. When more
    // than one is unacknowledged the text adds the count. One that is acknowledged but still
    // active shows as amber, and one that is cleared and acknowledged drops out.
    const Case cases[] = {
        {{}, "无报警", StatusLevel::Normal},
        {{limit}, "报警: 超限 靶标2 total 31.25/30.00 mm", StatusLevel::Failure},
        {{limit, silent}, "报警: 相机无数据 (共2条未确认)", StatusLevel::Failure},
        {{limitAcknowledged, silent}, "报警: 相机无数据", StatusLevel::Failure},
        // Acknowledged but still past the limit: amber until it clears.
        {{limitAcknowledged, silentCleared}, "报警: 1条已确认", StatusLevel::Warning},
        {{silentCleared}, "无报警", StatusLevel::Normal},
        // Cleared but not acknowledged: amber, and an active one still wins.
        {{limitCleared}, "已恢复 待确认: 超限 靶标2 total 31.25/30.00 mm", StatusLevel::Warning},
        {{limitCleared, silent}, "报警: 相机无数据 (共2条未确认)", StatusLevel::Failure},
        {{silent, limitCleared}, "报警: 相机无数据 (共2条未确认)", StatusLevel::Failure},
        // What the operator must know beside the alarms.
        {{}, "无报警 限值未载入", StatusLevel::Warning, pending},
        {{limitCleared},
         "已恢复 待确认: 超限 靶标2 total 31.25/30.00 mm · 报警程序失败",
         StatusLevel::Warning,
         failing},
        {{limit},
         "报警: 超限 靶标2 total 31.25/30.00 mm · 限值未载入",
         StatusLevel::Failure,
         pending},
    };
    for (const Case& c : cases) {
        const StatusField field = alarmField(c.alarms, c.notes);
        EXPECT_EQ(field.name, "statusAlarm");
        EXPECT_EQ(field.text, c.text);
        EXPECT_EQ(field.level, c.level) << c.text;
    }
}

TEST(AlarmLimitsDialog, ReadsEachTargetsLimitsAndRefusesBadCells)
{
    apptest::application();
    int refusals = 0;
    // The hook counts each message box instead of showing it, so a refusal can be checked without
    // a modal. The previous hook is put back at the end.
    const MessageBoxHook previous =
        setMessageBoxHook([&refusals](QWidget*, const QString&, const QString&) { ++refusals; });
    // Limits are stored for three targets while only two are configured. The table shows two rows
    // and a note says the extra ones are kept by index.
    std::vector<TargetLimits> stored(3);
    stored[0].x = 5;
    stored[2].total = 8;
    stored[2].count = 4;
    // Two targets configured now, limits stored for three: kept by index, and said so.
    CDialogAlarmLimits dialog(stored, 2);
    ASSERT_EQ(dialog.m_table->rowCount(), 2);
    EXPECT_NE(dialog.m_note->text().indexOf(QStringLiteral("按序号保留")), -1);
    EXPECT_EQ(dialog.m_table->item(0, 0)->text(), QStringLiteral("5"));

    struct Case {
        const char* x;
        const char* total;
        const char* count;
        bool accepted;
    };
    // Cells edited are column 0 (x), 2 (total) and 3 (count) of row 1. A limit may be empty or
    // positive and finite. The count is refused at 0, at 1001 and when it is not a number.
    const Case cases[] = {
        {"12.5", "", "3", true}, {"", "", "1", true},      {"0", "", "3", false},
        {"-1", "", "3", false},  {"abc", "", "3", false},  {"5", "inf", "3", false},
        {"5", "", "0", false},   {"5", "", "1001", false}, {"5", "9", "x", false},
    };
    for (const Case& c : cases) {
        CDialogAlarmLimits edit(stored, 2);
        edit.m_table->item(1, 0)->setText(QString::fromUtf8(c.x));
        edit.m_table->item(1, 2)->setText(QString::fromUtf8(c.total));
        edit.m_table->item(1, 3)->setText(QString::fromUtf8(c.count));
        const int before = refusals;
        edit.accept();
        EXPECT_EQ(edit.result() == QDialog::Accepted, c.accepted) << c.x << " " << c.count;
        // Each refused accept shows exactly one message, and an accepted one shows none.
        EXPECT_EQ(refusals - before, c.accepted ? 0 : 1) << "a refused cell is said";
        if (!c.accepted)
            continue;
        ASSERT_EQ(edit.limits().size(), 2u);
        EXPECT_EQ(edit.limits()[0].x, std::optional<double>(5));
        // An empty x cell gives no limit at all, not zero.
        EXPECT_EQ(edit.limits()[1].x.has_value(), *c.x != 0);
        EXPECT_FALSE(edit.limits()[1].total.has_value());
        EXPECT_EQ(edit.limits()[1].count, std::atoi(c.count));
    }
    setMessageBoxHook(previous);
}

TEST(StatusBar, ByteTexts)
{
    EXPECT_EQ(byteText(0), "0 B");
    EXPECT_EQ(byteText(1023), "1023 B");
    // 1536 bytes is 1.5 KiB, shown as whole KiB and so rounded to 2. MiB are whole too, while GiB
    // and TiB keep one decimal, as in 3 GiB + 512 MiB giving 3.5 GiB.
    EXPECT_EQ(byteText(1536), "2 KiB");
    EXPECT_EQ(byteText(900ull << 20), "900 MiB");
    EXPECT_EQ(byteText((3ull << 30) + (1ull << 29)), "3.5 GiB");
    EXPECT_EQ(byteText(2ull << 40), "2.0 TiB");
}

// Each FieldSpace is a whole width, a brief width and whether the field is loud. Fields are listed
// most important first.
struct FitFieldsCase {
    const char* title;
    std::vector<FieldSpace> fields; // most important first
    int available;
    std::vector<FieldFit> fits;
};

// Quiet fields shrink first, from the least important. Take case three: 300 wide in 200 makes the
// quiet field brief (240), then the last loud one (180). A loud field with no brief (0) stays
// whole even past the space, and nothing shrinks once the total fits.
TEST(StatusBar, FieldsGiveWayByImportanceAndLoudOnesKeepTheirBrief)
{
    using F = FieldFit;
    const FitFieldsCase cases[] = {
        {"room for all", {{100, 40, true}, {100, 40, false}}, 200, {F::Whole, F::Whole}},
        {"the least important quiet one first",
         {{100, 40, true}, {100, 40, false}, {100, 40, false}},
         260,
         {F::Whole, F::Whole, F::Brief}},
        {"quiet ones brief before a loud one is",
         {{100, 40, true}, {100, 40, false}, {100, 40, true}},
         200,
         {F::Whole, F::Brief, F::Brief}},
        {"quiet ones go before a loud one is cut further",
         {{100, 50, false}, {100, 30, true}},
         60,
         {F::Hidden, F::Brief}},
        {"a loud field without a brief stays whole",
         {{300, 0, true}, {80, 0, false}},
         100,
         {F::Whole, F::Hidden}},
        {"nothing gives way that need not",
         {{100, 40, false}, {100, 40, false}},
         170,
         {F::Whole, F::Brief}},
    };
    for (const FitFieldsCase& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(fitFields(c.fields, c.available), c.fits);
    }
}

// The fields of a station in trouble on bars of common widths: every amber or red field shows
// its whole text or its brief one, with room for it, never a cut-off text.
TEST(StatusBar, NoFailureIsCutOnANarrowBar)
{
    apptest::application();
    StationSnapshot snapshot;
    snapshot.storage.recordFolder = "/srv/torvex/stations/bridge-north-pier-3/data/record";
    snapshot.storage.spaceKnown = true;
    snapshot.storage.freeBytes = 40ull << 30;
    snapshot.storage.totalBytes = 100ull << 30;
    // The long record folder makes the storage text wide. The history status with dropped rows and
    // a server error adds another loud field.
    std::vector<StatusField> fields = statusFields(snapshot, "192.168.1.100");
    HistoryStatus history;
    history.available = true;
    history.droppedRows = 102;
    history.replicating = true;
    history.replicationError = "connection refused";
    history.rowsToSend = 5120;
    fields.push_back(historyField(history, "/srv/torvex/measurements.sqlite"));
    // The alarm field is put first, red and marked visible, as the most important field.
    fields.insert(fields.begin(),
                  StatusField{"statusAlarm", "报警: 超限 靶标2 total 31.25/30.00 mm (共3条未确认)",
                              "", StatusLevel::Failure, true});
    for (const int width : {1366, 1024, 800}) {
        SCOPED_TRACE(width);
        StationStatusBar bar(nullptr);
        bar.resize(width, 30);
        bar.show();
        bar.setFields(fields);
        // The predicate never holds, so this simply handles events for 50 ms to let the bar lay
        // itself out.
        apptest::waitHandlingEvents([] { return false; }, 50);
        for (const StatusField& entry : fields) {
            if (entry.level == StatusLevel::Normal || !entry.visible)
                continue;
            SCOPED_TRACE(entry.name);
            const QLabel* label = bar.field(QString::fromStdString(entry.name));
            ASSERT_NE(label, nullptr);
            EXPECT_TRUE(label->isVisible());
            // shownText is the text the label really shows, which must be the whole text or the
            // brief one, never a text cut short.
            const QString shown = label->property("shownText").toString();
            EXPECT_TRUE(shown == QString::fromStdString(entry.text) ||
                        (!entry.brief.empty() && shown == QString::fromStdString(entry.brief)))
                << shown.toStdString();
            EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(shown))
                << shown.toStdString();
            EXPECT_LE(label->mapTo(&bar, QPoint(label->width(), 0)).x(), bar.width())
                << "beyond the bar's edge";
        }
        const QLabel* alarm = bar.field(QStringLiteral("statusAlarm"));
        // The alarm must show its whole text at every width, since it is the most important field.
        EXPECT_EQ(alarm->property("shownText").toString(), alarm->text()) << "the alarm gave way";
    }
}

class NoSignalTest : public FrameFixture {};

// A stand-in for the video thread: presents a frame, then blocks (as in a receive) until told
// to present the next.
class BlockedVideoThread final {
public:
    // m_thread is declared last, so the view, mutex and flags are all initialised before the
    // thread starts run.
    explicit BlockedVideoThread(CameraView& view) : m_view(view), m_thread([this] { run(); }) {}
    // Releasing before joining keeps the join from waiting forever when a test ends before it
    // calls release.
    ~BlockedVideoThread()
    {
        release();
        m_thread.join();
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_signal.notify_all();
    }
    bool presented() const { return m_presented.load(); }

private:
    // Besides painting the view, each frame is reported to the station state so the status fields
    // see live video.
    void present(uint32_t colour)
    {
        const auto pixels = viewtest::makeFrame(64, 48, [colour](int, int) { return colour; });
        m_view.SetFrame(pixels.data(), 64, 48);
        m_view.PaintFrame();
        stationState().videoFrame();
    }
    // Presents one frame, then waits for release before presenting a second frame of the same
    // colour. m_second is set only after that present, so a test waiting on it sees the view
    // already updated.
    void run()
    {
        present(0x4080c0);
        m_presented = true;
        std::unique_lock lock(m_mutex);
        m_signal.wait(lock, [this] { return m_released; });
        lock.unlock();
        present(0x4080c0);
        m_second = true;
    }

    CameraView& m_view;
    std::mutex m_mutex;
    std::condition_variable m_signal;
    bool m_released = false;
    std::atomic<bool> m_presented{false};

public:
    std::atomic<bool> m_second{false};

private:
    std::thread m_thread;
};

TEST_F(NoSignalTest, WindowDimsTheLastPictureTwoSecondsAfterTheLastFrame)
{
    CameraView& view = *frame->cameraView;
    ViewWindow* window = frame->window->videoWindow();
    ASSERT_NE(window, nullptr);
    BlockedVideoThread video(view);
    ASSERT_TRUE(apptest::waitHandlingEvents([&] { return video.presented(); }, 3000));
    frame->window->refreshStatus();
    QImage live = window->grab().toImage();
    const QPoint centre(live.width() / 2, live.height() / 2);
    // This point, 100 px left of and 60 px below the centre, is picture outside the 120×60 box of
    // the centred text.
    EXPECT_EQ(live.pixelColor(centre.x() - 100, centre.y() + 60), QColor(0x40, 0x80, 0xc0));
    EXPECT_FALSE(view.noSignalShown());

    // The video thread stays blocked; the window's own timer brings the mark.
    ASSERT_TRUE(apptest::waitHandlingEvents([&] { return view.noSignalShown(); }, 3500));
    const QImage dimmed = window->grab().toImage();
    const QColor shade = dimmed.pixelColor(centre.x() - 100, centre.y() + 60);
    // Dimmed means less than half the original blue of 0xc0, but not black.
    EXPECT_LT(shade.blue(), 0xc0 / 2);
    EXPECT_GT(shade.blue(), 0);
    // The centred text: white pixels about the middle, none in the live picture.
    const QRect middle(centre - QPoint(60, 30), QSize(120, 60));
    auto white = [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; };
    EXPECT_GT(viewtest::countPixels(dimmed, white, middle), 20);
    EXPECT_EQ(viewtest::countPixels(live, white, middle), 0);
    const QLabel* videoField = frame->window->stationStatusBar()->field("statusVideo");
    EXPECT_TRUE(videoField->text().startsWith(QStringLiteral("无视频 自 ")));

    // The first new frame clears it at once, before the timer's next turn.
    video.release();
    // The mark must already be gone when the second frame is in, before the timer could have
    // acted. The screen may take a moment longer to repaint.
    ASSERT_TRUE(apptest::waitHandlingEvents([&] { return video.m_second.load(); }, 3000));
    EXPECT_FALSE(view.noSignalShown());
    ASSERT_TRUE(apptest::waitHandlingEvents(
        [&] {
            return window->grab().toImage().pixelColor(centre.x() - 100, centre.y() + 60) ==
                   QColor(0x40, 0x80, 0xc0);
        },
        3000));
}

// What the video window shows on screen: its part of the main window's backing store, as the
// window system is given it (a widget's grab() paints afresh and would hide a paint that never
// came).
QImage videoOnScreen(MainWindow* main, ViewWindow* video)
{
    // Copies the video window's rectangle out of the main window as the window system holds it.
    const QPoint at = video->mapTo(main, QPoint(0, 0));
    return main->screen()
        ->grabWindow(main->winId(), at.x(), at.y(), video->width(), video->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Points of the picture clear of the centred mark: below the text and right of it.
std::vector<QPoint> picturePoints(const QSize& client)
{
    // Both points lie inside the fitted 64×48 picture, within 0.42 of its half-size from the
    // centre. They stay clear of the 120×60 text box as long as the picture is large enough.
    const PictureLayout layout = fitPicture(64, 48, client.width(), client.height());
    const QPoint centre(client.width() / 2, client.height() / 2);
    return {centre + QPoint(0, int(layout.height * 0.42)),
            centre + QPoint(int(layout.width * 0.42), -int(layout.height * 0.3))};
}

bool showsLive(const QImage& screen, uint32_t colour)
{
    for (const QPoint& point : picturePoints(screen.size()))
        if (viewtest::rgb(screen, point.x(), point.y()) != colour)
            return false;
    return true;
}

// For the starting colour 0x4080c0 the blue of each point must lie above 0 and below 0xc0 / 2 =
// 96. Then more than 20 near-white pixels must be found about the centre.
bool showsMark(const QImage& screen, uint32_t colour)
{
    for (const QPoint& point : picturePoints(screen.size())) {
        const QColor shade = screen.pixelColor(point);
        // The picture dimmed, not black, not as it was.
        if (shade.blue() <= 0 || shade.blue() >= int(colour & 0xff) / 2)
            return false;
    }
    const QPoint centre(screen.width() / 2, screen.height() / 2);
    auto white = [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; };
    return viewtest::countPixels(screen, white, QRect(centre - QPoint(60, 30), QSize(120, 60))) >
           20;
}

// The window resized, maximised, made full screen and restored, the camera dying and returning
// in each: the screen shows the mark over the last picture and then the new frame at every size.
// Client heights that are not a multiple of four make the chart overlap the video by a row or
// two, so no paint of the video window ever reaches all of it.
TEST_F(NoSignalTest, MarkAndLivePictureFollowEverySizeAndStateOfTheWindow)
{
    MainWindow* main = frame->window;
    CameraView& view = *frame->cameraView;
    ViewWindow* video = main->videoWindow();
    ASSERT_NE(video, nullptr);
    uint32_t colour = 0x4080c0;
    // The colour alternates on each frame, so a stale picture cannot pass for the new frame in
    // showsLive.
    auto presentFrame = [&] {
        colour = colour == 0x4080c0 ? 0xc08040 : 0x4080c0;
        const auto pixels = viewtest::makeFrame(64, 48, [&](int, int) { return colour; });
        view.SetFrame(pixels.data(), 64, 48);
        view.PaintFrame();
    };
    // The status timer sees no live video and keeps the mark's time; a frame clears the mark
    // until it is raised again.
    auto cameraDies = [&] {
        // Clearing first and then setting the last frame's time raises the mark again even when it
        // is already shown.
        view.setNoSignal(std::nullopt);
        view.setNoSignal(stationState().snapshot().video.lastFrame);
    };
    // Where no sibling covers the video window, the screen comes to hold what its own paint
    // makes (a paint may still be on its way when the first look passes).
    auto screenMatchesGrab = [&] {
        return apptest::waitHandlingEvents(
            [&] {
                const QImage screen = videoOnScreen(main, video);
                const QImage painted =
                    video->grab().toImage().convertToFormat(QImage::Format_RGB32);
                // Only the visible region is compared, because the chart may cover a row or two of
                // the video window that its paint does not reach.
                for (const QRect& part : video->visibleRegion())
                    if (screen.copy(part) != painted.copy(part))
                        return false;
                return true;
            },
            3000);
    };
    struct Step {
        const char* state;
        std::function<void()> apply;
    };
    const Step steps[] = {
        {"client 400 rows high",
         [&] { ASSERT_TRUE(setClientHeight(400)) << clientRect().height(); }},
        {"client 402 rows high", [&] { ASSERT_TRUE(setClientHeight(402)); }},
        {"client 401 rows high", [&] { ASSERT_TRUE(setClientHeight(401)); }},
        {"maximised", [&] { main->showMaximized(); }},
        {"restored", [&] { main->showNormal(); }},
        {"full screen", [&] { main->showFullScreen(); }},
        {"restored again", [&] { main->showNormal(); }},
    };
    // The camera dies before the first step, so each step starts with the mark shown.
    presentFrame();
    cameraDies();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.state);
        const QSize before = video->size();
        step.apply();
        // The result is not checked: a step that leaves the size as it was just waits out the
        // second.
        apptest::waitHandlingEvents([&] { return video->size() != before; }, 1000);
        // Resized while the camera is silent: the mark over the last picture, at the new size.
        EXPECT_TRUE(apptest::waitHandlingEvents(
            [&] { return showsMark(videoOnScreen(main, video), colour); }, 3000))
            << "no mark at " << video->width() << "x" << video->height();
        EXPECT_TRUE(screenMatchesGrab());
        presentFrame();
        EXPECT_TRUE(apptest::waitHandlingEvents(
            [&] { return showsLive(videoOnScreen(main, video), colour); }, 3000))
            << "the new frame is not shown at " << video->width() << "x" << video->height();
        EXPECT_TRUE(screenMatchesGrab());
        cameraDies();
        EXPECT_TRUE(apptest::waitHandlingEvents(
            [&] { return showsMark(videoOnScreen(main, video), colour); }, 3000))
            << "no mark over the live picture at " << video->width() << "x" << video->height();
        EXPECT_TRUE(screenMatchesGrab());
    }
}

class CommandFailure : public FrameFixture {
protected:
    // The camera address is put back before the fixture's own teardown, since the tests below
    // point it at an address where nothing listens.
    void TearDown() override
    {
        setCameraIp("192.168.1.100");
        FrameFixture::TearDown();
    }
};

TEST_F(CommandFailure, ShowsItsReasonInRedAndTheDialogSaysTheCameraIsDown)
{
    // Nothing listens there, so every exchange is refused at once.
    setCameraIp("127.0.0.9");
    // With nothing listening, the trigger fails at once. The status field then shows the reason in
    // red, and its tooltip names the command.
    MainFrameOnCommand(CMD_TRIGGER);
    // The exchange runs on the camera's command worker.
    EXPECT_TRUE(apptest::settleCommands());
    // The busy cursor must be gone once the command has ended, even though it failed.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor outlived the command";
    frame->window->refreshStatus();
    const QLabel* field = frame->window->stationStatusBar()->field("statusCommand");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("相机命令失败: 无法连接相机"));
    EXPECT_TRUE(field->styleSheet().contains("#c00000"));
    EXPECT_TRUE(field->toolTip().contains("camera_trigger"));

    bool seen = false;
    bool busyInDialog = true;
    bool noteShown = false;
    // Runs inside the exposure command's dialog. It records whether the busy cursor is showing and
    // whether the camera-down note is visible, then closes the dialog.
    apptest::onNextModal([&](QWidget* modal) {
        seen = true;
        busyInDialog = QApplication::overrideCursor() != nullptr;
        const auto* note = modal->findChild<QLabel*>(QStringLiteral("cameraDownNote"));
        noteShown = note && note->isVisible();
        apptest::rejectModal(modal);
    });
    MainFrameOnCommand(CMD_EXPOSURE);
    EXPECT_TRUE(apptest::settleCommands());
    EXPECT_TRUE(seen);
    EXPECT_FALSE(busyInDialog) << "a dialog waiting for the operator showed the busy cursor";
    EXPECT_TRUE(noteShown);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(CommandFailure, CloseBoxDuringACommandWaitsForItsEnd)
{
    QPointer<MainWindow> window = frame->window;
    bool closedInside = false;
    apptest::onNextModal([&](QWidget* modal) {
        // The close box, as the window system delivers it, while the command's dialog is open.
        window->close();
        QCoreApplication::processEvents();
        closedInside = window.isNull() || !window->isVisible();
        apptest::rejectModal(modal);
    });
    setCameraIp("127.0.0.9");
    MainFrameOnCommand(CMD_EXPOSURE);
    EXPECT_FALSE(closedInside);
    ASSERT_FALSE(window.isNull());
    // Once the command has returned, the close goes through.
    EXPECT_TRUE(apptest::waitHandlingEvents([&] { return window.isNull(); }, 3000));
    // The window is gone by now, so the fixture's pointer is cleared and teardown does not touch
    // it.
    frame->window = nullptr;
}

TEST(BusyCursorScope, WaitsUntilTheCommandReturnsOrItsDialogOpens)
{
    apptest::application();
    {
        // A busy scope sets the wait cursor while it lasts and removes it when it ends.
        BusyCursor busy(nullptr);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    {
        BusyCursor busy(nullptr);
        // Showing a dialog ends the busy cursor at once, while the scope is still open.
        QDialog dialog;
        dialog.show();
        EXPECT_FALSE(busy.active());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // Released once only: a cursor of someone else stays.
    QApplication::setOverrideCursor(Qt::CrossCursor);
    {
        BusyCursor busy(nullptr);
        QDialog dialog;
        dialog.show();
    }
    // The scope released its own cursor once only, when the dialog opened, so the cross cursor set
    // before it is still there.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
    QApplication::restoreOverrideCursor();
}

} // namespace
