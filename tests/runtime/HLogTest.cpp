/*
 * Checks the logger end to end. Each LogWrite formats a line with the clock's time, a level and a
 * location tag, writes it to the file of the hour under an exclusive lock and queues it in a fixed
 * ring that the display thread prints and empties. LogTest builds an HLog in a scratch folder with
 * a FixedClock pinned at 10:30, and g_log points at a logger only while it lives, so LogWrite and
 * LOGF reach whichever one exists. Further tests cover repeat suppression within REPEAT_WINDOW_MS,
 * the per-hour byte cap, the display thread's sleeping and waking as read from /proc, and where
 * the log folder goes.
 */
#include "runtime/HLog.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Paths.h"

namespace {

using testsupport::countOf;
using testsupport::readFile;

// 10:30:00.000 on 2024-05-06; the last field is milliseconds, as at1059's 999 shows.
constexpr platform::LocalTime AT_1030{2024, 5, 6, 10, 30, 0, 0};

// A logger in a scratch folder at a fixed time, its display thread not started.
class LogTest : public ::testing::Test {
protected:
    testsupport::ScratchDir dir;
    testsupport::FixedClock clock{AT_1030};
    // clock is declared before log, so the fixed time exists from the logger's construction until
    // after its destruction.
    HLog log{dir.path() + "/log"};

    // The file of the hour the logger would write at time.
    std::string fileAt(const platform::LocalTime& time) const { return log.fileNameFor(time); }
};

TEST_F(LogTest, LinesAreFormattedWithLevelAndNormalisedLineEnd)
{
    struct Case {
        int level;
        const char* text;
        const char* line;
    };
    // A trailing \n, \r or \r\n becomes \r\n and only one is taken ("two\n\n" keeps one \n); inner
    // line ends stay; level 7 prints no level name; the byte 0xff, not valid UTF-8, becomes ?.
    const Case cases[] = {
        {LOG_DBG, "crlf\r\n", "[10:30:00]DBG: here at 1: crlf\r\n"},
        {LOG_MSG, "lf\n", "[10:30:00]MSG: here at 1: lf\r\n"},
        {LOG_WRN, "cr\r", "[10:30:00]WRN: here at 1: cr\r\n"},
        {LOG_ERR, "none", "[10:30:00]ERR: here at 1: none\r\n"},
        {LOG_MSG, "", "[10:30:00]MSG: here at 1: \r\n"},
        {LOG_MSG, "two\n\n", "[10:30:00]MSG: here at 1: two\n\r\n"},
        {LOG_MSG, "inner\r\nend", "[10:30:00]MSG: here at 1: inner\r\nend\r\n"},
        {7, "odd level", "[10:30:00]: here at 1: odd level\r\n"},
        {LOG_MSG, "bad \xff byte", "[10:30:00]MSG: here at 1: bad ? byte\r\n"},
    };
    std::string expected;
    for (const Case& c : cases) {
        EXPECT_TRUE(LogWrite("here at 1", c.level, c.text)) << c.text;
        expected += c.line;
    }
    EXPECT_EQ(readFile(fileAt(AT_1030)), expected);
}

TEST_F(LogTest, LongTextIsCutAt4093CharactersBeforeTheLineEnd)
{
    const std::string x4092(4092, 'x');
    const std::string x4093(4093, 'x');
    struct Case {
        std::string text;
        std::string stored;
    };
    // 5000 x are cut to 4093; a newline at index 4093 is cut with the rest and the line end added
    // anew; with 4092 x a CR still fits and is kept, its LF cut, and the CR alone counts as line
    // end; a three-byte character starting at 4092 would be split, so all of it goes.
    const Case cases[] = {
        {std::string(5000, 'x') + "\n", x4093 + "\r\n"},
        {x4093 + "\n", x4093 + "\r\n"}, // the line end lay beyond the cut
        {x4092 + "\n", x4092 + "\r\n"},
        {x4092 + "\r\n", x4092 + "\r\n"},         // CR kept, LF cut, then completed
        {x4092 + "\xe4\xb8\xad", x4092 + "\r\n"}, // no half character
    };
    std::string expected;
    for (const Case& c : cases) {
        ASSERT_TRUE(LogWrite("cut at 2", LOG_MSG, c.text.c_str()));
        expected += "[10:30:00]MSG: cut at 2: " + c.stored;
    }
    EXPECT_EQ(readFile(fileAt(AT_1030)), expected);
}

TEST_F(LogTest, LocationIsCutAt61Characters)
{
    // 80 characters of location keep their first 61.
    std::string location(80, 'L');
    ASSERT_TRUE(LogWrite(location.c_str(), LOG_MSG, "t\n"));
    EXPECT_EQ(readFile(fileAt(AT_1030)), "[10:30:00]MSG: " + std::string(61, 'L') + ": t\r\n");
}

TEST_F(LogTest, FullRingDropsTheLineFromTheFileToo)
{
    // Without a display thread nothing empties the ring, so RING_CAPACITY lines fill it; the next
    // is refused and never reaches the file either. The texts below take the capacity as 1024.
    for (int i = 0; i < HLog::RING_CAPACITY; ++i)
        ASSERT_TRUE(LOGF(LOG_MSG, "line %d\n", i)) << i;
    EXPECT_FALSE(LOGF(LOG_MSG, "line %d\n", HLog::RING_CAPACITY));

    std::string content = readFile(fileAt(AT_1030));
    EXPECT_EQ(countOf(content, "\r\n"), size_t(HLog::RING_CAPACITY));
    EXPECT_NE(content.find(": line 1023\r\n"), std::string::npos);
    EXPECT_EQ(content.find(": line 1024\r\n"), std::string::npos);
}

TEST_F(LogTest, NewHourOpensItsOwnFileAndAppendsToAnExistingOne)
{
    const platform::LocalTime at1059{2024, 5, 6, 10, 59, 59, 999};
    const platform::LocalTime at1100{2024, 5, 6, 11, 0, 0, 0};
    // Files are named by date and hour, so 10:59:59.999 and 11:00 fall in different files.
    ASSERT_EQ(fileAt(at1059), dir.path() + "/log/ozm_log_2024050610.txt");
    ASSERT_EQ(fileAt(at1100), dir.path() + "/log/ozm_log_2024050611.txt");
    {
        // An earlier run's line in the next hour's file: the logger appends to it rather than
        // starting it over.
        std::ofstream earlier(fileAt(at1100), std::ios::binary);
        earlier << "earlier run\r\n";
    }

    clock.set(at1059);
    ASSERT_TRUE(LogWrite("t at 1", LOG_MSG, "before\n"));
    clock.set(at1100);
    ASSERT_TRUE(LogWrite("t at 2", LOG_MSG, "after\n"));

    EXPECT_EQ(readFile(fileAt(at1059)), "[10:59:59]MSG: t at 1: before\r\n");
    EXPECT_EQ(readFile(fileAt(at1100)), "earlier run\r\n[11:00:00]MSG: t at 2: after\r\n");
}

TEST_F(LogTest, SameHourOnTheNextDayStaysInTheOpenFile)
{
    const platform::LocalTime nextDay{2024, 5, 7, 10, 15, 0, 0};
    ASSERT_TRUE(LogWrite("t at 1", LOG_MSG, "today\n"));
    // Only the hour is compared: 10:15 on the next day is hour 10 again, so the open file takes
    // the line and the next day's file is never made.
    clock.set(nextDay);
    ASSERT_TRUE(LogWrite("t at 2", LOG_MSG, "tomorrow\n"));

    EXPECT_EQ(readFile(fileAt(AT_1030)),
              "[10:30:00]MSG: t at 1: today\r\n[10:15:00]MSG: t at 2: tomorrow\r\n");
    EXPECT_FALSE(testsupport::fileExists(fileAt(nextDay)));
}

TEST_F(LogTest, FileHeldByAnotherWriterIsRetriedOnTheNextLine)
{
    // Another descriptor holds the exclusive lock: the line is still accepted but does not reach
    // the file, and once the lock is gone only the next line is written, the lost one not again.
    int other = ::open(fileAt(AT_1030).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

    EXPECT_TRUE(LogWrite("t at 1", LOG_MSG, "lost for the file\n"));
    EXPECT_EQ(readFile(fileAt(AT_1030)), "");

    ::close(other);
    EXPECT_TRUE(LogWrite("t at 2", LOG_MSG, "kept\n"));
    EXPECT_EQ(readFile(fileAt(AT_1030)), "[10:30:00]MSG: t at 2: kept\r\n");

    // While the logger holds the file, nobody else may write it.
    int late = ::open(fileAt(AT_1030).c_str(), O_WRONLY);
    ASSERT_GE(late, 0);
    EXPECT_NE(flock(late, LOCK_EX | LOCK_NB), 0);
    ::close(late);
}

TEST_F(LogTest, DisplayThreadPrintsQueuedLinesAndFreesTheirSlots)
{
    // Leaves room for the display thread's own start line.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(LOGF(LOG_WRN, "queued %d\n", i));

    // Capture starts before the thread, so every line it prints is caught.
    testing::internal::CaptureStdout();
    log.StartDisplay();
    bool drained = testsupport::waitUntil([this] { return log.readyCount() == 0; }, 5000);
    // Accepted after the drain, so the slots of the printed lines were freed.
    bool acceptedAgain = LOGF(LOG_ERR, "after the drain\n");
    ASSERT_TRUE(testsupport::waitUntil([this] { return log.readyCount() == 0; }, 5000));
    log.Stop();
    std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(drained);
    EXPECT_TRUE(acceptedAgain);
    EXPECT_NE(printed.find("[10:30:00]WRN: HLogTest at "), std::string::npos);
    EXPECT_NE(printed.find(": queued 0\r\n"), std::string::npos);
    EXPECT_NE(printed.find(": queued 999\r\n"), std::string::npos);
    EXPECT_NE(printed.find("ERR: HLogTest at "), std::string::npos);
    // Redirected output carries no colour sequences.
    EXPECT_EQ(printed.find('\033'), std::string::npos);

    std::string file = readFile(fileAt(AT_1030));
    // The display thread's own start and exit lines go to the file, tagged with HThread's
    // location.
    EXPECT_NE(file.find("DBG: HThread at "), std::string::npos);
    EXPECT_NE(file.find("线程'log display thread'已启动, handle: 0x"), std::string::npos);
    EXPECT_NE(file.find("线程'log display thread'已退出, handle: 0x"), std::string::npos);
}

TEST(LogLifetime, GlobalPointerCoversTheLoggersLifeOnly)
{
    testsupport::ScratchDir dir;
    // With no logger alive g_log is null and both ways of writing report failure.
    EXPECT_EQ(g_log.load(), nullptr);
    EXPECT_FALSE(LogWrite("t at 1", LOG_MSG, "nobody listens\n"));
    EXPECT_FALSE(LOGF(LOG_MSG, "nobody listens\n"));
    {
        HLog log(dir.path() + "/log");
        // Construction makes the folder and sets g_log; the destructor clears it again.
        EXPECT_EQ(g_log.load(), &log);
        EXPECT_TRUE(testsupport::fileExists(dir.path() + "/log"));
        EXPECT_TRUE(LOGF(LOG_MSG, "heard\n"));
    }
    EXPECT_EQ(g_log.load(), nullptr);
}

TEST(LogLifetime, DefaultFolderIsLogBesideTheExecutable)
{
    HLog log;
    EXPECT_EQ(log.folder(), platform::executableDir() + "/log");
    EXPECT_TRUE(platform::directoryExists(log.folder()));
}

TEST(LocationTag, BaseNameWithoutDirectoriesOrExtension)
{
    struct Case {
        const char* file;
        int line;
        const char* tag;
    };
    const Case cases[] = {
        {"/work/main/link/HClientSocket.cpp", 42, "HClientSocket at 42"},
        {"HThread.cpp", 7, "HThread at 7"},
        {"C:\\src\\app\\ozmDemo.cpp", 1, "ozmDemo at 1"},
        {"/a.b/MainFrame", 3, "MainFrame at 3"},
        {"/a/archive.tar.gz", 9, "archive.tar at 9"},
        {"", 5, " at 5"},
        {nullptr, 5, " at 5"},
    };
    for (const Case& c : cases) {
        char tag[64];
        formatLocationTag(tag, c.file, c.line);
        EXPECT_STREQ(tag, c.tag) << (c.file ? c.file : "(null)");
    }
    char tag[64];
    // 100 n are cut to the 63 characters a 64-byte tag holds, leaving no room for the line number.
    std::string longName = "/x/" + std::string(100, 'n') + ".cpp";
    formatLocationTag(tag, longName.c_str(), 12);
    EXPECT_EQ(std::string(tag), std::string(63, 'n'));
}

TEST_F(LogTest, RepeatedTextIsWrittenOnceASecondWithTheSuppressedCount)
{
    constexpr int LINES = 10000;
    // 10000 identical lines within the window: only the first is written; the printed figure is
    // for reading and is not checked.
    for (int i = 0; i < LINES; ++i)
        LogWrite("junk at 9", LOG_ERR, "json parse failed.\n");
    std::printf("[ figure ] %d identical lines left %zu bytes of log\n", LINES,
                readFile(fileAt(AT_1030)).size());
    // Not the same line: another location, or another text from the same one.
    ASSERT_TRUE(LogWrite("other at 3", LOG_ERR, "json parse failed.\n"));
    ASSERT_TRUE(LogWrite("junk at 9", LOG_ERR, "something else\n"));
    const std::string flooded = readFile(fileAt(AT_1030));
    EXPECT_EQ(countOf(flooded, "junk at 9: json parse failed.\r\n"), 1u);
    // The one junk line, the line from the other location and the other text.
    EXPECT_EQ(countOf(flooded, "\r\n"), 3u);

    // After the window the next repeat is written with the count of the 9999 lines held back,
    // 10000 minus the one written.
    std::this_thread::sleep_for(std::chrono::milliseconds(HLog::REPEAT_WINDOW_MS + 100));
    ASSERT_TRUE(LogWrite("junk at 9", LOG_ERR, "json parse failed.\n"));
    EXPECT_NE(readFile(fileAt(AT_1030))
                  .find("ERR: junk at 9: json parse failed. (suppressed 9999 times)\r\n"),
              std::string::npos);
}

TEST_F(LogTest, CountOfATextThatStopsRepeatingIsWrittenByTheDisplayThread)
{
    // Five repeats: one written, four counted; the display thread writes the count once repeating
    // stops, with no further call.
    for (int i = 0; i < 5; ++i)
        LogWrite("burst at 4", LOG_WRN, "close client 10.0.0.9\n");
    testing::internal::CaptureStdout();
    log.StartDisplay();
    const bool reported = testsupport::waitUntil(
        [this] {
            return readFile(fileAt(AT_1030)).find("(suppressed 4 times)") != std::string::npos;
        },
        5000);
    log.Stop();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reported);
    EXPECT_NE(printed.find("WRN: burst at 4: close client 10.0.0.9 (suppressed 4 times)\r\n"),
              std::string::npos);
}

TEST(LogLifetime, CountsStillOpenAreWrittenAsTheLoggerEnds)
{
    testsupport::ScratchDir dir;
    testsupport::FixedClock clock{AT_1030};
    std::string file;
    {
        HLog log(dir.path() + "/log");
        file = log.fileNameFor(AT_1030);
        for (int i = 0; i < 3; ++i)
            LogWrite("end at 5", LOG_MSG, "UI thread ended\n");
    }
    // Three lines: one written, and the destructor writes the open count of 2.
    EXPECT_EQ(readFile(file), "[10:30:00]MSG: end at 5: UI thread ended\r\n"
                              "[10:30:00]MSG: end at 5: UI thread ended (suppressed 2 times)\r\n");
}

TEST(LogCap, HourStopsAtTheCapWithOneLineOnFileAndConsoleThenTheNextHourStartsAfresh)
{
    testsupport::ScratchDir dir;
    testsupport::FixedClock clock{AT_1030};
    // A 20000-byte cap on the hour: the file ends within 200 bytes of it either side with the drop
    // notice once, and not all 1000 lines are accepted.
    constexpr uint64_t CAP = 20000;
    HLog log(dir.path() + "/log", CAP);
    testing::internal::CaptureStdout();
    log.StartDisplay();
    int accepted = 0;
    for (int i = 0; i < 1000; ++i)
        accepted += LOGF(LOG_MSG, "distinct line %04d with some words to fill it\n", i) ? 1 : 0;
    ASSERT_TRUE(testsupport::waitUntil([&log] { return log.readyCount() == 0; }, 5000));
    const std::string file = readFile(log.fileNameFor(AT_1030));
    EXPECT_LE(file.size(), CAP + 200);
    EXPECT_GT(file.size(), CAP - 200);
    EXPECT_EQ(countOf(file, "further lines of the hour are dropped"), 1u);
    EXPECT_LT(accepted, 1000);

    const platform::LocalTime at1100{2024, 5, 6, 11, 0, 0, 0};
    // The next hour starts afresh: its first line is accepted, written and printed.
    clock.set(at1100);
    EXPECT_TRUE(LOGF(LOG_MSG, "a new hour\n"));
    ASSERT_TRUE(testsupport::waitUntil([&log] { return log.readyCount() == 0; }, 5000));
    log.Stop();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(readFile(log.fileNameFor(at1100)).find("a new hour"), std::string::npos);
    // The console was cut at the same line and took up again with the hour.
    EXPECT_EQ(countOf(printed, "further lines of the hour are dropped"), 1u);
    EXPECT_EQ(printed.find("distinct line 0999"), std::string::npos);
    EXPECT_NE(printed.find("a new hour"), std::string::npos);
}

// The context switches of the display thread so far, as the kernel counts them (-1 when no
// thread of that name runs). A thread that sleeps in a wait adds none.
long displaySwitches()
{
    // Every thread of the process is listed under /proc/self/task; the kernel keeps 15 characters
    // of a thread's name, so the display thread's reads as log display thr.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (readFile(task.path().string() + "/comm") != "log display thr\n")
            continue;
        std::istringstream status(readFile(task.path().string() + "/status"));
        long switches = 0;
        // Voluntary and nonvoluntary switches are summed, so any run of the thread raises the
        // total.
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                switches += std::stol(line.substr(line.find(':') + 1));
        }
        return switches;
    }
    return -1;
}

// Waits until the ring is empty and the display thread stays asleep for a while.
bool settlesAsleep(const HLog& log)
{
    return testsupport::waitUntil(
        [&log] {
            if (log.readyCount() != 0)
                return false;
            // Equal counts 50 ms apart mean the thread did not run; -1, no such thread, never
            // counts as asleep.
            const long before = displaySwitches();
            platform::sleepMs(50);
            return before >= 0 && displaySwitches() == before;
        },
        5000);
}

TEST_F(LogTest, IdleDisplayThreadTakesNoTurnsAndWakesForTheNextLine)
{
    // Checked once the console is back, so that a failure is seen.
    testing::internal::CaptureStdout();
    log.StartDisplay();
    const bool settled = settlesAsleep(log);
    const long asleep = displaySwitches();
    // 300 ms more with nothing to log: the count must not move.
    platform::sleepMs(300);
    const long later = displaySwitches();

    const bool written = LogWrite("late at 7", LOG_MSG, "while the display slept\n");
    // Taken from the ring by the display thread itself, not by the wake of the stop below.
    const bool taken = testsupport::waitUntil([this] { return log.readyCount() == 0; }, 5000);
    log.Stop();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(settled);
    EXPECT_EQ(later, asleep) << "the display thread woke with nothing to do";
    EXPECT_TRUE(written);
    EXPECT_TRUE(taken);
    EXPECT_NE(printed.find("MSG: late at 7: while the display slept\r\n"), std::string::npos);
}

// Lines come at every point of the display thread's cycle (printing, spacing, falling asleep,
// asleep); each must be taken without any later line or the stop to wake the thread.
TEST_F(LogTest, EveryLineIsTakenWhereverItMeetsTheDisplayThread)
{
    constexpr int LINES = 100;
    testing::internal::CaptureStdout();
    log.StartDisplay();
    int taken = 0;
    for (; taken < LINES; ++taken) {
        // A line that is refused or not taken within 5 s ends the loop short of LINES; sleeps of 0
        // to 12 ms vary where each line meets the thread's cycle.
        if (!LOGF(LOG_MSG, "line %03d\n", taken) ||
            !testsupport::waitUntil([this] { return log.readyCount() == 0; }, 5000))
            break;
        platform::sleepMs(uint32_t(taken % 13));
    }
    log.Stop();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(taken, LINES);
    size_t at = 0;
    for (int i = 0; i < LINES; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, ": line %03d\r\n", i);
        // Each search starts where the last match was, so the lines must appear in order.
        at = printed.find(line, at);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line;
    }
}

TEST_F(LogTest, CountOpenedWhileTheDisplayThreadSleepsIsWrittenAfterItsSecond)
{
    testing::internal::CaptureStdout();
    log.StartDisplay();
    // The written line opens the window; the thread then settles asleep before the repeats arrive.
    const bool written = LogWrite("again at 8", LOG_WRN, "camera busy\n");
    const bool settled = settlesAsleep(log);
    // Within the second of the written line: both suppressed, nothing queued.
    const bool queued = LogWrite("again at 8", LOG_WRN, "camera busy\n") ||
                        LogWrite("again at 8", LOG_WRN, "camera busy\n");
    // The count of 2 must come from the sleeping display thread once the window passes, with the
    // ring empty.
    const bool reported = testsupport::waitUntil(
        [this] {
            return readFile(fileAt(AT_1030)).find("(suppressed 2 times)") != std::string::npos &&
                   log.readyCount() == 0;
        },
        5000);
    log.Stop();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(written);
    EXPECT_TRUE(settled);
    EXPECT_FALSE(queued);
    EXPECT_TRUE(reported);
    EXPECT_NE(printed.find("WRN: again at 8: camera busy (suppressed 2 times)\r\n"),
              std::string::npos);
}

// The logger's own stop line cannot wake the display thread when the hour's cap has been
// reached: the stop itself must.
TEST(LogLifetime, LoggerEndsWhileItsDisplayThreadSleeps)
{
    testsupport::ScratchDir dir;
    testsupport::FixedClock clock{AT_1030};
    bool settled = false;
    testing::internal::CaptureStdout();
    {
        // A 2000-byte cap, filled until the first line is refused; the destructor then has to end
        // a display thread that sleeps.
        HLog log(dir.path() + "/log", 2000);
        log.StartDisplay();
        for (int i = 0; LOGF(LOG_MSG, "filling line %d\n", i); ++i) {
        }
        settled = settlesAsleep(log);
    }
    EXPECT_NE(testing::internal::GetCapturedStdout().find("further lines of the hour are dropped"),
              std::string::npos);
    EXPECT_TRUE(settled);
}

} // namespace

namespace {

TEST(LogFolder, BesideTheExecutableWhenWritableElseUnderTheStateFolder)
{
    testsupport::ScratchDir scratch;
    const std::string exe = scratch.path() + "/bin";
    const std::string state = scratch.path() + "/state";
    ASSERT_TRUE(platform::createDirectory(exe));
    // A writable executable folder takes the log folder directly.
    EXPECT_EQ(chooseLogFolder(exe, state), exe + "/log");

    // A "log" that is no folder cannot take the files.
    const std::string blocked = scratch.path() + "/blocked";
    ASSERT_TRUE(platform::createDirectory(blocked));
    {
        FILE* file = std::fopen((blocked + "/log").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    // A file named log in the way sends the folder under the state folder.
    EXPECT_EQ(chooseLogFolder(blocked, state), state + "/torvex/log");
    // An executable's folder that cannot be written (here: not there at all).
    EXPECT_EQ(chooseLogFolder(scratch.path() + "/gone", state), state + "/torvex/log");
    // Nowhere better known: beside the executable all the same.
    EXPECT_EQ(chooseLogFolder(blocked, ""), blocked + "/log");

    // The logger makes the nested folder and names it when asked.
    {
        HLog log(state + "/torvex/log");
        EXPECT_TRUE(platform::directoryExists(state + "/torvex/log"));
        // logFolder reports the live logger's folder.
        EXPECT_EQ(logFolder(), state + "/torvex/log");
    }
}

TEST(LogFolder, StateHomeFollowsTheEnvironment)
{
    // The environment is process-wide, so both variables are put back for later tests.
    const char* savedState = std::getenv("XDG_STATE_HOME");
    const std::string keep = savedState ? savedState : "";
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_STATE_HOME", "/var/lib/station-state", 1);
    EXPECT_EQ(platform::xdgStateHome(), "/var/lib/station-state");
    // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules require, and
    // HOME/.local/state is used.
    setenv("XDG_STATE_HOME", "relative/ignored", 1);
    setenv("HOME", "/home/operator", 1);
    EXPECT_EQ(platform::xdgStateHome(), "/home/operator/.local/state");
    if (savedState)
        setenv("XDG_STATE_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
    setenv("HOME", home.c_str(), 1);
}

} // namespace
