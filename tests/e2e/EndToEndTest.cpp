// The whole system as a user runs it: the camera simulator on loopback and the client started
// unattended against it, closed after a while as the operator's close box would.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include <json/json.h>

#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace {

// The client quits on its own after this many seconds; the wait for its end allows 60 s more, so
// 14 gives a 74 000 ms limit.
constexpr int kClientSeconds = 14;

// A camera that measures every second, so records and chart samples flow during the run.
void writeCameraState(const QString& path)
{
    // Auto trigger on, video trigger off, and two identical IO-trigger entries, each taking one
    // capture at interval 100.
    Json::Value trigger;
    trigger["auto_trigger"] = 1;
    trigger["video_trigger"]["enable"] = 0;
    for (int i = 0; i < 2; ++i) {
        Json::Value io;
        io["enable"] = 1;
        io["capture_cnt"] = 1;
        io["capture_interval"] = 100;
        io["enable_cst"] = 0;
        io["cst_io_level"] = 1;
        trigger["io_triggers"].append(io);
    }
    Json::Value state;
    state["trigger_cfg"] = trigger;
    QFile file(path);
    // A fatal assertion in a void helper returns only from the helper, so the test itself carries
    // on if the file cannot be opened.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(Json::writeString(Json::StreamWriterBuilder(), state)));
}

bool isJpeg(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // A whole JPEG starts with FF D8 and ends with FF D9, so a file cut short fails here before
    // the full decode below is tried.
    if (bytes.size() < 4 || !bytes.startsWith("\xFF\xD8") || !bytes.endsWith("\xFF\xD9"))
        return false;
    return !QImage::fromData(bytes, "JPEG").isNull();
}

} // namespace

TEST(EndToEnd, ClientShowsVideoStoresRecordsAndPlotsTheChart)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString state = work.filePath(QStringLiteral("camera.json"));
    writeCameraState(state);

    QProcess camera;
    ASSERT_TRUE(
        startLogged(camera, work.path(), work.filePath(QStringLiteral("camsim.log")),
                    QStringLiteral(CAMSIM_EXE),
                    {QStringLiteral("--state"), state, QStringLiteral("--fps"),
                     QStringLiteral("10"), QStringLiteral("--duration"), QStringLiteral("120")}));
    ASSERT_TRUE(waitForPort(18001, 10000)) << "the simulator never listened";

    const QString shot = work.filePath(QStringLiteral("shot.png"));
    QProcess client;
    ASSERT_TRUE(startLogged(client, work.path(), work.filePath(QStringLiteral("client.log")),
                            QStringLiteral(CLIENT_EXE),
                            {QStringLiteral("--yes"), QStringLiteral("--quit-after"),
                             QString::number(kClientSeconds), QStringLiteral("--screenshot"), shot,
                             QStringLiteral("127.0.0.1")}));
    // The client is killed on a timeout, and the camera is stopped before any assertion can end
    // the test, so neither process outlives it.
    const bool ended = client.waitForFinished((kClientSeconds + 60) * 1000);
    if (!ended)
        client.kill();
    camera.terminate();
    camera.waitForFinished(10000);

    ASSERT_TRUE(ended) << "the client did not end after its window was closed";
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0);

    // Every record's images are stored under "record" and are complete JPEG files.
    const QDir records(work.filePath(QStringLiteral("record")));
    const QStringList images = records.entryList({QStringLiteral("*.jpg")}, QDir::Files);
    EXPECT_GE(images.size(), 2) << "expected a record per second of the run";
    for (const QString& name : images)
        EXPECT_TRUE(isJpeg(records.filePath(name))) << name.toStdString();

    // The picture: live video in the upper view, the chart's frames and a plotted X curve in
    // the lower one.
    QImage picture(shot);
    ASSERT_FALSE(picture.isNull()) << "no screenshot written";
    // The conversion makes pixel() give plain 0xffRRGGBB values whatever format the PNG loaded in,
    // so the exact colour matches below are reliable.
    picture = picture.convertToFormat(QImage::Format_RGB32);
    const int half = picture.height() / 2;
    const QRect upper(0, 0, picture.width(), half - 40);
    // A 40-pixel band either side of the middle belongs to neither half. A 1000-high picture gives
    // upper rows 0 to 459 and lower rows 540 to 999.
    const QRect lower(0, half + 40, picture.width(), picture.height() - half - 40);
    const int videoPixels =
        countPixels(picture, upper, [](QRgb p) { return qRed(p) + qGreen(p) + qBlue(p) > 60; });
    // At least a tenth of the upper pixels must have a channel sum above 60.
    EXPECT_GT(videoPixels, upper.width() * upper.height() / 10) << "the video area is black";
    const int framePixels = countPixels(picture, lower, [](QRgb p) {
        // Only exact mid-grey (128, 128, 128) counts as chart frame.
        return qRed(p) == 128 && qGreen(p) == 128 && qBlue(p) == 128;
    });
    EXPECT_GT(framePixels, 1000) << "no chart frame lines";
    const int curvePixels = countPixels(
        picture, lower, [](QRgb p) { return qRed(p) == 192 && qGreen(p) == 0 && qBlue(p) == 0; });
    EXPECT_GT(curvePixels, 50) << "no X curve or labels in the chart";
}
