#include "app/WindowPlacement.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include "runtime/DataDir.h"
#include "runtime/HLog.h"

namespace {

const QSize DEFAULT_SIZE(1024, 1024);
// The border a window manager usually adds, until the real one is known (after showing).
const QMargins USUAL_FRAME(4, 30, 4, 4);
// When, after showing, the window is checked against its screen: the window system puts its
// border on (and may move the window) in its own time, later on a busy machine.
constexpr int FRAME_SETTLE_MS[] = {300, 1500};

QScreen* screenFor(const QRect& wanted)
{
    if (!wanted.isNull())
        if (QScreen* screen = QGuiApplication::screenAt(wanted.center()))
            return screen;
    return QGuiApplication::primaryScreen();
}

QMargins frameOf(const QWidget* window)
{
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

} // namespace

QString windowPlacementFile()
{
    return QDir(QString::fromStdString(dataDir())).filePath(QStringLiteral("window.ini"));
}

WindowPlacement loadWindowPlacement(const QString& file)
{
    WindowPlacement placement;
    if (!QFile::exists(file))
        return placement;
    QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        LOGF(LOG_WRN, "window placement not read from %s.\n", qPrintable(file));
        return placement;
    }
    settings.beginGroup(QStringLiteral("window"));
    const QRect normal(settings.value(QStringLiteral("x")).toInt(),
                       settings.value(QStringLiteral("y")).toInt(),
                       settings.value(QStringLiteral("width")).toInt(),
                       settings.value(QStringLiteral("height")).toInt());
    if (normal.width() > 0 && normal.height() > 0)
        placement.normal = normal;
    placement.maximised = settings.value(QStringLiteral("maximised")).toBool();
    return placement;
}

bool saveWindowPlacement(const QString& file, const WindowPlacement& placement)
{
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("window"));
    settings.setValue(QStringLiteral("x"), placement.normal.x());
    settings.setValue(QStringLiteral("y"), placement.normal.y());
    settings.setValue(QStringLiteral("width"), placement.normal.width());
    settings.setValue(QStringLiteral("height"), placement.normal.height());
    settings.setValue(QStringLiteral("maximised"), placement.maximised);
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        LOGF(LOG_ERR, "window placement not saved to %s.\n", qPrintable(file));
        return false;
    }
    return true;
}

QRect fitWindow(const QRect& wanted, const QRect& available, const QMargins& frame)
{
    const QRect room = available.marginsRemoved(frame);
    if (room.isEmpty())
        return QRect(available.topLeft(), DEFAULT_SIZE);
    // A window too large for the room is made smaller as a whole: the views inside keep the
    // shape they have in it (a 1024 x 1024 window on a 1366 x 768 screen becomes 706 x 706,
    // not 1024 x 706 with both views squashed).
    QSize size = wanted.isNull() ? DEFAULT_SIZE : wanted.size();
    if (size.width() > room.width() || size.height() > room.height())
        size = size.scaled(room.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QRect placed(QPoint(), size);
    if (wanted.isNull()) {
        placed.moveCenter(room.center());
        return placed;
    }
    // Kept where it was, pushed back inside where it stood out.
    placed.moveTopLeft(wanted.topLeft());
    placed.moveLeft(std::clamp(placed.left(), room.left(), room.right() - size.width() + 1));
    placed.moveTop(std::clamp(placed.top(), room.top(), room.bottom() - size.height() + 1));
    return placed;
}

void placeWindow(QWidget* window, const QString& file)
{
    const WindowPlacement placement = loadWindowPlacement(file);
    QScreen* screen = screenFor(placement.normal);
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QRect placed = fitWindow(placement.normal, available, USUAL_FRAME);
    window->setGeometry(placed);
    if (placement.maximised)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    // Once shown, the window system's real border is known: a window it puts partly off the
    // screen is fitted again, unless it has been moved or resized meanwhile.
    QPointer<QWidget> guard(window);
    for (const int settleMs : FRAME_SETTLE_MS) {
        QTimer::singleShot(settleMs, window, [guard, available, placed] {
            if (!guard || guard->isMaximized() || guard->isFullScreen() ||
                guard->geometry().size().width() != placed.width() ||
                guard->geometry().size().height() > placed.height() ||
                available.contains(guard->frameGeometry()))
                return;
            guard->setGeometry(fitWindow(guard->geometry(), available, frameOf(guard)));
        });
    }
}

void keepWindowPlacement(const QWidget* window, const QString& file)
{
    WindowPlacement placement;
    placement.maximised = window->isMaximized();
    // A maximised or full-screen window keeps the size it returns to.
    placement.normal = window->isMaximized() || window->isFullScreen() ? window->normalGeometry()
                                                                       : window->geometry();
    if (!placement.normal.isValid())
        placement.normal = window->geometry();
    saveWindowPlacement(file, placement);
}
