#pragma once

// The record server thread's way to the main window's views: the camera view and the chart
// of the window record in g_mainFrame, each only while it is shown.

#include "records/RecordViews.h"

// Points g_recordViews at the one implementation over g_mainFrame; any thread, any number of
// times. Done by the window before its views exist; tests and benchmarks that publish views
// of their own call it too.
void installFrameRecordViews();
