#pragma once

// Start-up of the window framework. The thread that creates the application object becomes the
// GUI thread for the whole process: every widget lives there, and other threads reach it
// through runOnGuiThread / postToGuiThread (platform/ui/GuiThread.h).

#include <memory>

class QApplication;

// Creates the application object with the process's arguments. The framework takes its locale
// from the environment (so Chinese text reaches the console in the user's code page); numbers
// are then put back to the "C" convention, so a value always prints with a decimal point.
// A framework that cannot start (no display, no platform plug-in) does not return: the process
// writes "错误: 窗口框架初始化失败" and the framework's reason to the standard output and ends
// with status 1.
// Qt's own zh_CN translation is installed, so the framework's buttons speak Chinese;
// installUiLanguage (platform/ui/Language.h) changes the language afterwards.
std::unique_ptr<QApplication> initFramework(int& argc, char** argv);

// Ends the GUI thread's event loop with the given status; callable from any thread, also before
// the loop has started (it then ends as soon as it starts).
void quitEventLoop(int status = 0);
