#include "platform/ui/Framework.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QMetaObject>

#include "platform/ui/Language.h"

namespace {

// Only while the application object is being built: the framework reports a missing display
// as a fatal message and would abort with a core dump; an entry failure ends with status 1.
void startupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtFatalMsg) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    std::fprintf(stdout, "错误: 窗口框架初始化失败\n%s\n", message.toLocal8Bit().constData());
    std::fflush(stdout);
    std::_Exit(1);
}

} // namespace

std::unique_ptr<QApplication> initFramework(int& argc, char** argv)
{
    const QtMessageHandler previous = qInstallMessageHandler(startupMessageHandler);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    // The application object has just set every category from the environment.
    std::setlocale(LC_NUMERIC, "C");
    // The main window's closing ends a run cycle, not the process: the run loop decides.
    app->setQuitOnLastWindowClosed(false);
    // Chinese until the client picks the language: the source texts, and Qt's own to match.
    installUiLanguage(UiLanguage::Chinese);
    return app;
}

void quitEventLoop(int status)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued, so a request made before the loop runs is seen once it does.
    QMetaObject::invokeMethod(
        app, [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
}
