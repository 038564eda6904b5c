#pragma once

// Where the main window stands: kept in "window.ini" of the data folder when the window closes
// (its normal size and place, and whether it was maximised) and taken up by the next window,
// at start and after a reconnection. The window always fits the screen it opens on.

#include <QRect>
#include <QString>

class QWidget;

struct WindowPlacement {
    QRect normal; // the client area's place on the desktop when not maximised; null: none kept
    bool maximised = false;
};

// The file the placement is kept in.
QString windowPlacementFile();

// The placement kept in the file; a missing or unreadable file gives none.
WindowPlacement loadWindowPlacement(const QString& file);
// False, with a log line, when the file cannot be written.
bool saveWindowPlacement(const QString& file, const WindowPlacement& placement);

// The client area's place for a window that wants `wanted` (null: the default size, centred) on
// a screen whose free area is `available`, with `frame` the window system's border (left, top,
// right, bottom as margins): inside the free area with its border, as large as wanted or, keeping
// its shape, as the area allows.
QRect fitWindow(const QRect& wanted, const QRect& available, const QMargins& frame);

// Places a window not yet shown as the file says (or at the default), fitted to the screen it
// opens on; the caller shows it afterwards.
void placeWindow(QWidget* window, const QString& file);
// Keeps the window's placement in the file.
void keepWindowPlacement(const QWidget* window, const QString& file);
