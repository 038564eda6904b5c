#pragma once

// The "no signal" mark of the camera view: the picture on screen dimmed, the frame-rate label
// replaced by a zero rate, and a centred 无视频信号 with the time the last frame arrived. The
// window draws it on the GUI thread over whatever picture the video thread presented last.

#include <QFont>
#include <QPoint>
#include <QSize>

#include "runtime/WallTime.h"

class QPainter;

// fpsLabelAt: the top-left corner of the frame-rate label as last drawn (none: negative x).
// since 0: no frame arrived at all.
void drawNoSignalMark(QPainter& painter, const QSize& client, WallMs since, const QFont& font,
                      QPoint fpsLabelAt);
