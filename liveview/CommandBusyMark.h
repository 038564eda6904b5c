#pragma once

// The camera view's mark while a command to its camera is queued or running: a small
// "命令执行中…" in the top right corner, over whatever picture is shown, drawn by the window on
// the GUI thread. The picture stays live under it.

#include <QSize>

class QPainter;

void drawCommandBusyMark(QPainter& painter, const QSize& client);
