#pragma once

// What the record server thread hands to the views on screen. The window layer implements it
// over the camera view and the chart, so the record thread's library knows no widget.

#include <atomic>

#include <json/json.h>

class RecordViews {
public:
    // Record server thread: a record of trgsrc 13, the boxes and circles the camera found.
    virtual void foundTargets(const Json::Value& record) = 0;
    // Record server thread: a measurement record (trgsrc 14), after the alarm rules took it.
    virtual void measurement(const Json::Value& record) = 0;

protected:
    ~RecordViews() = default;
};

// Set by whoever creates the views before the record server starts and left for the process;
// null (tests of the handler alone): records only go to the disk and the history.
extern std::atomic<RecordViews*> g_recordViews;
