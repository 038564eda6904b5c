#pragma once

// The one logger of the process: every line goes at once to the hourly log file (in the
// caller's thread) and into a ring of 1024 preallocated slots, from which the "log display
// thread" prints the queued lines to the console in the colour of their level. That thread
// sleeps while the ring is empty and no count is due; a queued line wakes it, and under a burst
// its turns come 10 ms apart, each printing everything ready. When the ring is full the line is
// dropped, from the file too, so a caller never waits for the console.
//
// Floods are cut short: the same text from the same location is written at most once a
// second, the next line that passes says how many were suppressed, and a count nobody
// repeats is written by the display thread once its second is over (or as the logger ends). An
// hour's file (and the console in that hour) takes at most FILE_CAP_BYTES, then one line says that
// the rest of the hour is dropped.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "runtime/HQueue.h"
#include "runtime/HThread.h"

enum LogLevel : int { LOG_DBG = 0, LOG_MSG = 1, LOG_WRN = 2, LOG_ERR = 3 };

// The contents of one ring slot.
struct LogEntry {
    int32_t level;
    char time[32];     // "%02d:%02d:%02d"
    char location[64]; // at most 61 characters
    char text[4096];   // at most 4093 characters, then CR LF
};

class HLog final : public HQueue, public HThread {
public:
    static constexpr int32_t RING_CAPACITY = 1024;
    static constexpr int32_t SLOT_SIZE = 4200;
    static constexpr uint32_t DISPLAY_WAIT_MS = 10;
    static constexpr size_t MAX_LOCATION_CHARS = 61;
    static constexpr size_t MAX_TEXT_CHARS = 4093;
    static constexpr uint64_t FILE_CAP_BYTES = uint64_t{64} << 20;
    static constexpr uint64_t REPEAT_WINDOW_MS = 1000;

    // Logs into defaultLogFolder().
    HLog();
    // Logs into folder (created when missing); used where the files must land elsewhere.
    // fileCapBytes replaces the hourly cap and repeatWindowMs the one-second window for the
    // same text (0: every line is written), for tests that look at every line.
    explicit HLog(const std::string& folder, uint64_t fileCapBytes = FILE_CAP_BYTES,
                  uint64_t repeatWindowMs = REPEAT_WINDOW_MS);
    ~HLog() override;

    // The body of LogWrite for this logger.
    bool Write(const char* location, int level, const char* text);

    // Sets the display thread's 10 ms spacing of turns and starts it. Until then lines only fill
    // the ring.
    void StartDisplay();

    const std::string& folder() const { return m_folder; }
    // The file name a line logged at time goes to.
    std::string fileNameFor(const platform::LocalTime& time) const;

protected:
    // Displays the queued lines and the counts that are due, then sleeps while there is
    // nothing more to display.
    void Proc(ThreadMessage* message) override;
    void WakeForStop() override;

private:
    // One text seen lately, by the hash of its location and text.
    struct Repeat {
        uint64_t key = 0;
        uint64_t lastWrittenMs = 0;
        uint32_t suppressed = 0;
        int32_t level = 0;
        bool used = false;
        char location[64] = {};
        char text[256] = {}; // the start of the text, for the line that reports the count
    };
    static constexpr size_t REPEAT_SLOTS = 64;
    enum class Admit { Yes, CapNow, No };

    // -1: suppress this line; otherwise how many were suppressed since it was last written.
    int64_t passFloodGate(const char* location, int level, const char* text);
    // Writes the counts of texts that stopped repeating (all of them: every count still open,
    // as the logger ends).
    void flushSuppressed(bool all);
    bool writeLine(const char* location, int level, const char* text, uint32_t suppressed);
    // Milliseconds until the first suppressed count is due (0: now); -1 when none is open.
    int64_t msUntilCountDue();
    // On the display thread: waits until a line is queued, a count is due or Stop is called.
    void sleepWhileIdle();
    // On a writer's thread: wakes the display thread if it sleeps.
    void wakeDisplay();
    Admit admitBytes(size_t length, const platform::LocalTime& time);
    bool displayOne();
    void appendToFile(const char* line, size_t length, const platform::LocalTime& time);
    bool openFile(const platform::LocalTime& time);
    void closeFile();

    std::string m_folder;
    char m_prefix[128] = "ozm";
    // Serialises file output, so lines never interleave and the hourly change of file never
    // overlaps a write. Never taken together with the ring's lock.
    std::mutex m_fileLock;
    int32_t m_fileOpen = 0;
    int m_fd = -1;
    int32_t m_fileHour = -1;
    // Bytes of the hour in m_bytesHour given to the file and the console; under m_fileLock.
    uint64_t m_fileCapBytes;
    uint64_t m_repeatWindowMs;
    uint64_t m_hourBytes = 0;
    int32_t m_bytesHour = -1;
    bool m_capped = false;
    // Guards m_repeats; never held together with another lock.
    std::mutex m_repeatLock;
    Repeat m_repeats[REPEAT_SLOTS];
    // Set by the display thread before it looks at the ring and the counts for the last time
    // ahead of a sleep, so a writer that queues after that look sees it and sends the one wake.
    std::atomic<bool> m_asleep{false};
    platform::AutoResetEvent m_wake;
};

// Where the logger writes when not told otherwise: the "log" folder beside the executable when
// that folder can be written (or made) there, otherwise torvex/log under the user's state
// folder ($XDG_STATE_HOME, default ~/.local/state). exeDir and stateHome default to the
// process's own.
std::string defaultLogFolder();
std::string chooseLogFolder(const std::string& exeDir, const std::string& stateHome);

// The folder the running logger writes into, or defaultLogFolder() before it exists.
std::string logFolder();

// Non-null from the end of the logger's construction to the start of its destruction.
extern std::atomic<HLog*> g_log;

// Appends one line to the log file and queues it for the console. Returns false when the
// ring was full and the line was dropped (from the file too). Callable from any thread.
bool LogWrite(const char* location, int level, const char* text);

// Forms the location tag "%s at %d" from the base name of sourceFile (no directories, no
// extension) and line. Allocates nothing.
void formatLocationTag(char (&tag)[64], const char* sourceFile, int line);

// Formats the location tag and the text (into 4096 bytes), then calls LogWrite. Does nothing
// while g_log is null.
bool LogPrintf(const char* sourceFile, int line, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Every module logs through this: LOGF(LOG_ERR, "connect failed: %s\n", why);
#define LOGF(level, ...) LogPrintf(__FILE__, __LINE__, (level), __VA_ARGS__)
