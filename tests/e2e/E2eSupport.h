#pragma once

// What the end-to-end tests share: waiting for a real process's port and counting pixels in a
// picture of the client's window.

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QtGlobal>

#include <functional>

// Starts program in folder, its standard output and error going to the file log; true once it
// runs.
bool startLogged(QProcess& process, const QString& folder, const QString& log,
                 const QString& program, const QStringList& arguments);

// The pause between two looks at a real process (a port, a file, a screenshot).
void pause100Ms();

// True once something accepts on 127.0.0.1:port, trying every 100 ms for timeoutMs.
bool waitForPort(quint16 port, int timeoutMs);

// True when 127.0.0.1:port accepts a connection within 100 ms.
bool portAccepts(quint16 port);

// Pixels of `area` (cut to the picture) for which `match` holds.
int countPixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& match);
