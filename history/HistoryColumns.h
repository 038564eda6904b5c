#pragma once

// The values of each row in the order of its columns (HistorySchema.h), handed to a sink that
// both back ends implement: text(), textOrNull() (empty is NULL), integer() and number() (no
// value is NULL). One order for the journal and the server, so the two cannot drift apart.

#include "history/HistoryRows.h"

template <typename Sink>
void putColumns(Sink& sink, const MeasurementRecord& record, const TargetMeasurement& row)
{
    sink.text(record.station);
    sink.text(record.camera);
    sink.textOrNull(record.measuredAt);
    sink.text(record.timeText);
    sink.text(record.receivedAt);
    sink.integer(row.target);
    sink.integer(row.retcode);
    sink.number(row.offsetX);
    sink.number(row.offsetY);
    sink.number(row.bestX);
    sink.number(row.bestY);
    sink.number(row.circleD);
    sink.number(row.circleS);
    sink.text(record.timeRaw);
}

template <typename Sink> void putColumns(Sink& sink, const ImageEvent& image)
{
    sink.text(image.station);
    sink.text(image.camera);
    sink.textOrNull(image.measuredAt);
    sink.text(image.timeText);
    sink.integer(image.trgsrc);
    sink.text(image.fileName);
    sink.integer(static_cast<int64_t>(image.bytes));
    sink.text(image.storedAt);
    sink.text(imageOutcomeName(image.outcome));
    sink.textOrNull(image.reason);
    sink.text(image.timeRaw);
}

template <typename Sink> void putColumns(Sink& sink, const AlarmRow& alarm)
{
    sink.text(alarm.station);
    sink.text(alarm.camera);
    sink.text(alarm.raisedAt);
    sink.textOrNull(alarm.clearedAt);
    sink.textOrNull(alarm.acknowledgedAt);
    sink.text(alarm.kind);
    sink.integer(alarm.target);
    sink.text(alarm.axis);
    sink.number(alarm.valueMm);
    sink.number(alarm.limitMm);
    sink.textOrNull(alarm.detail);
}

template <typename Sink> void putColumns(Sink& sink, const LimitRow& limit)
{
    sink.text(limit.station);
    sink.text(limit.camera);
    sink.integer(limit.target);
    sink.number(limit.xMm);
    sink.number(limit.yMm);
    sink.number(limit.totalMm);
    sink.integer(limit.count);
    sink.text(limit.changedAt);
    sink.integer(limit.version);
}
