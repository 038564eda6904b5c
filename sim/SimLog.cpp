#include "sim/SimLog.h"

#include <cstdarg>
#include <cstdio>

#include "sim/ClockText.h"

namespace camsim {

SimLog::SimLog(Sink sink) : m_sink(std::move(sink)) {}

void SimLog::write(const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Method names and texts from clients end up here: keep every event on one line.
    for (char* c = text; *c; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
            *c = '?';
    }

    if (m_sink) {
        m_sink(text);
        return;
    }
    const std::string line = clockText(std::chrono::system_clock::now()) + " camsim: " + text;
    // One fputs per line under the lock keeps lines of different threads whole.
    std::lock_guard<std::mutex> lock(m_mutex);
    fputs(line.c_str(), stderr);
    fputc('\n', stderr);
    fflush(stderr);
}

} // namespace camsim
