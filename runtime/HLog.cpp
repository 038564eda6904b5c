#include "runtime/HLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Console.h"
#include "platform/Paths.h"
#include "runtime/Text.h"

std::atomic<HLog*> g_log{nullptr};

namespace {

const char* levelName(int level)
{
    static const char* const names[] = {"DBG", "MSG", "WRN", "ERR"};
    return level >= 0 && level <= 3 ? names[level] : "";
}

// Console attributes: cyan, green, yellow, bright red.
const int LEVEL_COLORS[] = {3, 2, 6, 12};

// Room for "[time]LVL: location: text".
constexpr size_t LINE_BYTES =
    sizeof(LogEntry::time) + 8 + sizeof(LogEntry::location) + 4 + sizeof(LogEntry::text);

static_assert(sizeof(LogEntry) <= size_t(HLog::SLOT_SIZE), "a log entry must fit its slot");

// Makes the text end in exactly one CR LF. The text has room for two more bytes and a NUL.
void normaliseLineEnd(char* text, size_t length)
{
    if (length >= 2 && text[length - 2] == '\r' && text[length - 1] == '\n')
        return;
    if (length >= 1 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        --length;
    text[length] = '\r';
    text[length + 1] = '\n';
    text[length + 2] = '\0';
}

bool writeAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        length -= size_t(written);
    }
    return true;
}

} // namespace

std::string chooseLogFolder(const std::string& exeDir, const std::string& stateHome)
{
    const std::string beside = exeDir + "/log";
    if (platform::isWritableDirectory(beside) ||
        (!platform::pathExists(beside) && platform::isWritableDirectory(exeDir)))
        return beside;
    if (stateHome.empty())
        return beside; // nowhere better; the failures to open are logged on the console
    return stateHome + "/torvex/log";
}

std::string defaultLogFolder()
{
    return chooseLogFolder(platform::executableDir(), platform::xdgStateHome());
}

namespace {

// A copy of the last logger's folder: a reader on another thread never touches a logger that
// may be going away.
std::mutex g_folderLock;
std::string g_folderInUse;

} // namespace

std::string logFolder()
{
    {
        std::lock_guard<std::mutex> hold(g_folderLock);
        if (!g_folderInUse.empty())
            return g_folderInUse;
    }
    return defaultLogFolder();
}

HLog::HLog() : HLog(defaultLogFolder()) {}

HLog::HLog(const std::string& folder, uint64_t fileCapBytes, uint64_t repeatWindowMs)
    : HQueue(RING_CAPACITY, SLOT_SIZE), HThread("log display thread", nullptr), m_folder(folder),
      m_fileCapBytes(fileCapBytes), m_repeatWindowMs(repeatWindowMs)
{
    if (!platform::directoryExists(m_folder))
        platform::createDirectories(m_folder);
    {
        std::lock_guard<std::mutex> hold(g_folderLock);
        g_folderInUse = m_folder;
    }
    g_log.store(this, std::memory_order_release);
}

HLog::~HLog()
{
    // Stopped here, while Proc still belongs to this class; queued lines are already in the
    // file and are not displayed. The thread's own stop lines are still logged.
    Stop();
    // Counts of lines suppressed in the last second are not lost with the logger.
    flushSuppressed(true);
    // Cleared before the file is closed, so that no late caller can open it again.
    HLog* self = this;
    g_log.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    std::lock_guard<std::mutex> hold(m_fileLock);
    closeFile();
}

void HLog::StartDisplay()
{
    waitMs = DISPLAY_WAIT_MS;
    Start();
}

bool HLog::Write(const char* location, int level, const char* text)
{
    location = location ? location : "";
    text = text ? text : "";
    const int64_t suppressed = m_repeatWindowMs ? passFloodGate(location, level, text) : 0;
    if (suppressed < 0)
        return false;
    return writeLine(location, level, text, uint32_t(suppressed));
}

int64_t HLog::passFloodGate(const char* location, int level, const char* text)
{
    // FNV-1a over the location, a separator and the text as far as it is ever stored.
    uint64_t key = 1469598103934665603ull;
    auto mix = [&key](const char* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            key ^= static_cast<unsigned char>(p[i]);
            key *= 1099511628211ull;
        }
    };
    mix(location, strnlen(location, MAX_LOCATION_CHARS + 3));
    mix("", 1);
    mix(text, strnlen(text, MAX_TEXT_CHARS + 3));

    // The slot a new text takes: a free one, else the oldest without a count still to report,
    // else the oldest.
    auto rank = [](const Repeat& a, const Repeat& b) {
        if (a.used != b.used)
            return !a.used;
        if ((a.suppressed == 0) != (b.suppressed == 0))
            return a.suppressed == 0;
        return a.lastWrittenMs < b.lastWrittenMs;
    };
    const uint64_t now = platform::tickCountMs();
    std::unique_lock<std::mutex> hold(m_repeatLock);
    Repeat* victim = nullptr;
    for (Repeat& r : m_repeats) {
        if (r.used && r.key == key) {
            if (now - r.lastWrittenMs < m_repeatWindowMs) {
                // The first suppressed line opens a count the display thread must write when
                // its second is over.
                if (++r.suppressed == 1) {
                    hold.unlock();
                    wakeDisplay();
                }
                return -1;
            }
            const uint32_t count = r.suppressed;
            r.suppressed = 0;
            r.lastWrittenMs = now;
            return count;
        }
        if (!victim || rank(r, *victim))
            victim = &r;
    }
    victim->key = key;
    victim->lastWrittenMs = now;
    victim->suppressed = 0;
    victim->level = level;
    victim->used = true;
    copyUtf8(victim->location, sizeof(victim->location),
             std::string_view(location, strnlen(location, sizeof(victim->location) + 2)));
    copyUtf8(victim->text, sizeof(victim->text),
             std::string_view(text, strnlen(text, sizeof(victim->text) + 2)));
    return 0;
}

void HLog::flushSuppressed(bool all)
{
    struct Pending {
        char location[64];
        char text[256];
        int32_t level;
        uint32_t count;
    };
    Pending pending[REPEAT_SLOTS];
    size_t count = 0;
    const uint64_t now = platform::tickCountMs();
    {
        std::lock_guard<std::mutex> hold(m_repeatLock);
        for (Repeat& r : m_repeats) {
            if (!r.used || r.suppressed == 0 || (!all && now - r.lastWrittenMs < m_repeatWindowMs))
                continue;
            Pending& p = pending[count++];
            std::memcpy(p.location, r.location, sizeof p.location);
            std::memcpy(p.text, r.text, sizeof p.text);
            p.level = r.level;
            p.count = r.suppressed;
            r.suppressed = 0;
            r.lastWrittenMs = now;
        }
    }
    for (size_t i = 0; i < count; ++i)
        writeLine(pending[i].location, pending[i].level, pending[i].text, pending[i].count);
}

HLog::Admit HLog::admitBytes(size_t length, const platform::LocalTime& time)
{
    std::lock_guard<std::mutex> hold(m_fileLock);
    if (m_bytesHour != time.hour) {
        m_bytesHour = time.hour;
        m_hourBytes = 0;
        m_capped = false;
    }
    if (m_capped)
        return Admit::No;
    if (m_hourBytes + length > m_fileCapBytes) {
        m_capped = true;
        return Admit::CapNow;
    }
    m_hourBytes += length;
    return Admit::Yes;
}

bool HLog::writeLine(const char* location, int level, const char* text, uint32_t suppressed)
{
    int32_t index = acquireWrite();
    if (index < 0)
        return false;

    auto* entry = static_cast<LogEntry*>(slotBuffer(index));
    entry->level = level;
    // Three bytes past the limit are looked at so that a character crossing it is recognised
    // as whole (and left out) rather than taken for a broken one.
    copyUtf8(entry->location, MAX_LOCATION_CHARS + 1,
             std::string_view(location, strnlen(location, MAX_LOCATION_CHARS + 3)));
    size_t length = copyUtf8(entry->text, MAX_TEXT_CHARS + 1,
                             std::string_view(text, strnlen(text, MAX_TEXT_CHARS + 3)));
    if (suppressed > 0) {
        char note[48];
        const int noteLength =
            std::snprintf(note, sizeof(note), " (suppressed %u times)", suppressed);
        while (length > 0 && (entry->text[length - 1] == '\n' || entry->text[length - 1] == '\r'))
            --length;
        // The note goes before the line end; a text too long for both gives way to it.
        const size_t room = MAX_TEXT_CHARS - size_t(noteLength);
        if (length > room)
            length = utf8CutLength(entry->text, room);
        std::memcpy(entry->text + length, note, size_t(noteLength) + 1);
        length += size_t(noteLength);
    }
    normaliseLineEnd(entry->text, length);

    platform::LocalTime now = platform::localTimeNow();
    std::snprintf(entry->time, sizeof(entry->time), "%02d:%02d:%02d", now.hour, now.minute,
                  now.second);

    char line[LINE_BYTES];
    int lineLength = std::snprintf(line, sizeof(line), "[%s]%s: %s: %s", entry->time,
                                   levelName(level), entry->location, entry->text);
    const Admit admit =
        admitBytes(lineLength > 0 ? std::min(size_t(lineLength), sizeof(line) - 1) : 0, now);
    if (admit == Admit::No) {
        abandonWrite(index);
        return false;
    }
    if (admit == Admit::CapNow) {
        // The one line that says why the rest of the hour is missing, on both outputs.
        entry->level = LOG_WRN;
        std::snprintf(entry->text, sizeof(entry->text),
                      "log reached %llu bytes this hour; further lines of the hour are dropped\r\n",
                      static_cast<unsigned long long>(m_fileCapBytes));
        lineLength = std::snprintf(line, sizeof(line), "[%s]%s: %s: %s", entry->time,
                                   levelName(entry->level), entry->location, entry->text);
    }
    if (lineLength > 0)
        appendToFile(line, std::min(size_t(lineLength), sizeof(line) - 1), now);

    commitWrite(index);
    wakeDisplay();
    return true;
}

int64_t HLog::msUntilCountDue()
{
    const uint64_t now = platform::tickCountMs();
    int64_t first = -1;
    std::lock_guard<std::mutex> hold(m_repeatLock);
    for (const Repeat& r : m_repeats) {
        if (!r.used || r.suppressed == 0)
            continue;
        const uint64_t passed = now - r.lastWrittenMs;
        const int64_t left = passed >= m_repeatWindowMs ? 0 : int64_t(m_repeatWindowMs - passed);
        if (first < 0 || left < first)
            first = left;
    }
    return first;
}

void HLog::sleepWhileIdle()
{
    // Announced before the last look: a writer's commit (under the ring's lock) or first
    // suppressed line (under m_repeatLock) after the look is ordered after the store, so that
    // writer sees the flag and sets m_wake; a set before the wait ends the wait at once. Stop
    // sets m_wake too (WakeForStop) after signalling the stop event, which the loop checks as
    // soon as this turn returns.
    m_asleep.store(true);
    if (readyCount() == 0) {
        const int64_t dueInMs = msUntilCountDue();
        if (dueInMs < 0)
            m_wake.wait();
        else if (dueInMs > 0)
            m_wake.wait(uint32_t(std::min<int64_t>(dueInMs, UINT32_MAX)));
    }
    m_asleep.store(false);
}

void HLog::wakeDisplay()
{
    // A plain load while the display thread is busy; of many writers only one sends the wake.
    if (m_asleep.load() && m_asleep.exchange(false))
        m_wake.set();
}

void HLog::WakeForStop()
{
    m_wake.set();
}

std::string HLog::fileNameFor(const platform::LocalTime& time) const
{
    char name[256];
    std::snprintf(name, sizeof(name), "/%s_log_%04d%02d%02d%02d.txt", m_prefix, time.year,
                  time.month, time.day, time.hour);
    return m_folder + name;
}

void HLog::appendToFile(const char* line, size_t length, const platform::LocalTime& time)
{
    std::lock_guard<std::mutex> hold(m_fileLock);
    // Only the hour is compared: the same hour on a later day keeps the file that is open.
    if (m_fileOpen && m_fileHour != time.hour)
        closeFile();
    if (!m_fileOpen && !openFile(time))
        return;
    if (!writeAll(m_fd, line, length))
        closeFile();
}

bool HLog::openFile(const platform::LocalTime& time)
{
    std::string name = fileNameFor(time);
    // A link planted under the log's name is never followed.
    int fd = platform::openRegularFile(name, false);
    if (fd < 0 && errno == ENOENT && platform::createDirectories(m_folder))
        fd = platform::openRegularFile(name, false);
    if (fd < 0)
        return false;
    // Other writers are denied; readers do not take the lock and may look at the file.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_fileHour = time.hour;
    m_fileOpen = 1;
    // What an earlier run of the same hour wrote counts against the cap as well.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && m_bytesHour == time.hour)
        m_hourBytes = std::max(m_hourBytes, uint64_t(info.st_size));
    return true;
}

void HLog::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_fileOpen = 0;
}

void HLog::Proc(ThreadMessage*)
{
    flushSuppressed(false);
    // Everything that is ready is printed in one turn (at most one ring's worth, so a turn
    // stays bounded): with one line per 10 ms turn the ring would fill after a short burst
    // and the lines beyond it would be lost from the file as well.
    int32_t shown = 0;
    while (shown < capacity() && displayOne())
        ++shown;
    if (shown > 0)
        std::fflush(stdout);
    // Slept at the end of the turn: the wake is followed by the turn wait, so the lines of a
    // burst gather for 10 ms and are printed together rather than the first one on its own.
    sleepWhileIdle();
}

bool HLog::displayOne()
{
    int32_t index = acquireRead();
    if (index < 0)
        return false;
    const auto* entry = static_cast<const LogEntry*>(slotBuffer(index));
    bool coloured = entry->level >= 0 && entry->level <= 3;
    if (coloured)
        platform::setConsoleColor(LEVEL_COLORS[entry->level]);
    std::fprintf(stdout, "[%s]%s: %s: %s", entry->time, levelName(entry->level), entry->location,
                 entry->text);
    if (coloured)
        platform::setConsoleColor(platform::CONSOLE_DEFAULT);
    releaseRead(index);
    return true;
}

bool LogWrite(const char* location, int level, const char* text)
{
    HLog* log = g_log.load(std::memory_order_acquire);
    return log ? log->Write(location, level, text) : false;
}

void formatLocationTag(char (&tag)[64], const char* sourceFile, int line)
{
    const char* base = sourceFile ? sourceFile : "";
    for (const char* p = base; *p; ++p) {
        if (*p == '/' || *p == '\\')
            base = p + 1;
    }
    const char* dot = std::strrchr(base, '.');
    int baseLength = int(dot ? dot - base : std::strlen(base));
    std::snprintf(tag, sizeof(tag), "%.*s at %d", baseLength, base, line);
}

bool LogPrintf(const char* sourceFile, int line, int level, const char* format, ...)
{
    if (!g_log.load(std::memory_order_acquire))
        return false;
    char location[64];
    formatLocationTag(location, sourceFile, line);
    char text[4096];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    return LogWrite(location, level, text);
}
