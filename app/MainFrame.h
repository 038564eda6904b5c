#pragma once

// The main frame of a run cycle: the window with its menus and the two views, its layout and
// paint, and the closing handshake with the run loop. Its state is the MainFrameState of
// runtime/RunState.h, reached through g_mainFrame.
//
// The cycle's "UI thread" is a run on the GUI thread: MainFrameThreadProc starts it there, and
// it ends when the window is destroyed (by its close box or by MainFrameClose). Everything here
// runs on the GUI thread except MainFrameStart and MainFrameClose, which the run loop calls.

#include <cstdint>
#include <functional>
#include <string>

#include <QIcon>
#include <QRect>

#include "runtime/RunState.h"

class CameraContext;
class MainWindow;
class QAction;

// Run loop: starts the cycle's UI run for the frame on the GUI thread and returns at once.
// The run sets windowCreated once the window and both views exist.
void MainFrameStart(MainFrameState* frame);

// The UI run's start: logs its start line, runs MainFrameRun and returns 0. The exit line is
// logged when the run ends, that is when the window is destroyed.
uint32_t MainFrameThreadProc(MainFrameState* frame);

// Creates the window (menus included) and both views, then sets windowCreated.
void MainFrameRun(MainFrameState* frame);

// Run loop: closes the window of g_mainFrame as its close box would, waits until the UI run
// has ended, then destroys both views. Called on the GUI thread (tests) it handles events while
// it waits.
void MainFrameClose();

// Destroys the frame's video and chart views, where they exist, and clears their pointers.
// GUI thread.
void MainFrameDestroyViews(MainFrameState* frame);

// Called by the window as it is destroyed: the end of the UI run (logs its exit line and
// releases a MainFrameClose that waits for it).
void MainFrameRunEnded();

// The split of the client area: both views shown share it (the chart takes the lower
// ((height / 4) * 2) rows, the video the rest, overlapping by up to three rows; in an area at
// least 3:2 wide, as a maximised window on a wide screen, the video takes the full height at the
// picture's 4:3 shape on the left, at most two thirds of the width, and the chart the rest); a
// single view takes it all; a hidden view gets the empty rectangle.
void MainFrameSplit(const QRect& client, int32_t viewFlags, QRect& video, QRect& chart);

// Places both views by the split rule; with both hidden the client area is painted black.
void MainFrameLayout(MainFrameState* frame);

// Repaints the client area of the main window, which is black under the views.
void MainFramePaint(MainFrameState* frame);

// Builds the menu bar of the window and its six drop-down menus (stored in the window's frame
// record), with the ticks of the automatic capture and live detection items from the camera's
// trigger settings.
void MainFrameBuildMenus(MainWindow* window);

// Runs one menu command on the frame of g_mainFrame; identifiers without a command do nothing.
// Commands that cannot be undone (reboot, capture and zero, a target save that clears the
// chart) ask first.
void MainFrameOnCommand(int id);

// Several cameras: called with a menu item's command identifier before MainFrameOnCommand runs
// it (the station opens the chosen camera's view for the commands that need it); empty: none.
void MainFrameSetBeforeCommand(std::function<void(int)> before);

// True while a menu command's part on the GUI thread runs (its questions and dialogs); its
// exchanges with the camera run on the camera's command worker meanwhile.
bool MainFrameInCommand();

// The commands that talk to the camera: they run on its command worker, one at a time.
bool MainFrameTalksToCamera(int id);
// GUI thread: while camera's commands are queued or running on its worker, greys those items
// (enabling them again after) and shows the busy mark of the frame's camera view, as the
// camera's tile says 命令执行中 meanwhile. The main window calls it for the open camera twice
// a second and when its worker falls idle.
void MainFrameShowCommandsBusy(MainFrameState* frame, CameraContext& camera);

// The menu item of a command identifier (its object name is "cmd" and the number), or null.
QAction* MainFrameAction(MainFrameState* frame, int id);

// The program's icon (resource 101).
QIcon MainFrameIcon();

// Options of the command line that act on every main window: close it that long after it opened
// (0: never), and save a PNG picture of it just before it closes (empty: none).
void MainFrameSetCloseOptions(int quitAfterSeconds, const std::string& screenshotPath);

// Whether stopping the monitoring (退出, 断开, the close box) asks first while a camera is
// connected; off for unattended and timed runs. Set by the run loop before its first window.
void MainFrameSetAskBeforeStop(bool ask);
// GUI thread: true when the monitoring may stop now (nothing to ask, or the operator said 是).
// what: the action named in the question ("退出", "断开").
bool MainFrameStopConfirmed(MainFrameState* frame, const char* what);
