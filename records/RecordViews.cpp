/*
 * Defines the process-wide views pointer, null until the views' creator stores it.
 */
#include "records/RecordViews.h"

std::atomic<RecordViews*> g_recordViews{nullptr};
