/*
 * Helpers shared by the end-to-end tests. startLogged runs a real process with stdout and stderr
 * merged into one log file. waitForPort polls a loopback port through testsupport::waitUntil,
 * pausing 100 ms between tries. countPixels counts the pixels of a clipped rectangle that satisfy
 * a predicate.
 */
#include "E2eSupport.h"

#include "support/WaitUntil.h"

#include <QTcpSocket>
#include <QThread>

bool portAccepts(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), port);
    return probe.waitForConnected(100);
}

bool startLogged(QProcess& process, const QString& folder, const QString& log,
                 const QString& program, const QStringList& arguments)
{
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(log);
    process.start(program, arguments);
    return process.waitForStarted();
}

void pause100Ms()
{
    QThread::msleep(100);
}

bool waitForPort(quint16 port, int timeoutMs)
{
    return testsupport::waitUntil([port] { return portAccepts(port); }, timeoutMs, pause100Ms);
}

int countPixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& match)
{
    int count = 0;
    // Clipping keeps every image.pixel call inside the picture; an area wholly outside it counts
    // zero.
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            count += match(image.pixel(x, y)) ? 1 : 0;
    return count;
}
