#pragma once

// Reads the screen dumps of xwd (X Window Dump, ZPixmap of a TrueColor or identity DirectColor
// visual, 3 or 4 bytes a pixel) into a QImage, so a test can look at what an X server shows.

#include <QImage>
#include <QString>

QImage readXwd(const QString& path);
