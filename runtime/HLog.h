#pragma once

// The one logger of the process (ring of 1024 slots, hourly file, coloured console).
// Interface only here; the implementation lives in HLog.cpp / HQueue.cpp.

#include <atomic>
#include <cstddef>

enum LogLevel : int { LOG_DBG = 0, LOG_MSG = 1, LOG_WRN = 2, LOG_ERR = 3 };

class HLog;

// Non-null from the end of the logger's construction to the start of its destruction.
extern std::atomic<HLog*> g_log;

// Appends one line to the log file and queues it for the console. Returns false when the
// ring was full and the line was dropped (from the file too). Callable from any thread.
bool LogWrite(const char* location, int level, const char* text);

// Formats the location tag "%s at %d" (base name of the source file without its extension)
// and the text (into 4096 bytes), then calls LogWrite. Does nothing while g_log is null.
bool LogPrintf(const char* sourceFile, int line, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Every module logs through this: LOGF(LOG_ERR, "connect failed: %s\n", why);
#define LOGF(level, ...) LogPrintf(__FILE__, __LINE__, (level), __VA_ARGS__)
