#pragma once

// Shared helpers of the shell's tests: the one application object, waiting while the GUI
// thread keeps handling events, acting on the next modal dialog, and the process's threads.

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "platform/ui/Framework.h"
#include "runtime/CameraContext.h"
#include "runtime/CommandQueue.h"
#include "support/WaitUntil.h"

namespace apptest {

// Ends the application object after the last test, so the framework gives back what it holds
// (the leak checker would count the font caches otherwise).
class ApplicationEnvironment final : public ::testing::Environment {
public:
    void TearDown() override { application(true); }

    static QApplication* application(bool end = false)
    {
        static int argc = 1;
        static char name[] = "apptest";
        static char* argv[] = {name, nullptr};
        static std::unique_ptr<QApplication> app;
        if (end) {
            app.reset();
            return nullptr;
        }
        if (!app) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            app = initFramework(argc, argv);
        }
        return app.get();
    }
};

inline QApplication* application()
{
    static const bool registered = [] {
        ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);
        return true;
    }();
    (void)registered;
    return ApplicationEnvironment::application();
}

// Handles the GUI thread's events (deferred deletes included) until pred holds or timeoutMs
// passed; returns pred().
inline bool waitHandlingEvents(const std::function<bool()>& pred, int timeoutMs = 10000)
{
    return testsupport::waitUntil(pred, timeoutMs, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
}

// Handles the GUI thread's events until camera's commands are done (on its worker) and what
// they handed back to the GUI thread (a dialog opening, its outcome) has run; true when they
// were done within timeoutMs.
inline bool settleCommands(CameraContext& camera = currentCamera(), int timeoutMs = 15000)
{
    int quiet = 0;
    return waitHandlingEvents(
        [&] {
            if (camera.commandsRunning.load() > 0 || camera.commands().busy()) {
                quiet = 0;
                return false;
            }
            return ++quiet >= 5;
        },
        timeoutMs);
}

// Runs action once on the next modal dialog that opens (polled from the GUI thread's event
// loop, so it also fires inside the dialog's own modal loop). Gives up after timeoutMs.
inline void onNextModal(std::function<void(QWidget*)> action, int timeoutMs = 15000)
{
    auto* timer = new QTimer(QCoreApplication::instance());
    auto started = std::chrono::steady_clock::now();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action, started, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
            return;
        }
        if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(timeoutMs)) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

inline void rejectModal(QWidget* modal)
{
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

// Threads of this process that are not the framework's own: those that keep the process's
// name and those the client names for the kernel (as they appear there, cut to 15 bytes).
inline int ownThreadCount()
{
    std::string self;
    std::ifstream selfComm("/proc/self/comm");
    std::getline(selfComm, self);
    const std::set<std::string> named = {"log display thr", "tcp record serv", "tcp video clien",
                                         "history writer",  "replicator",      "alarm command",
                                         "run loop",        "csv export"};
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name == self || named.count(name))
                ++count;
        }
        closedir(tasks);
    }
    return count;
}

} // namespace apptest
