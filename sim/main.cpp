// torvex-camsim: a simulated camera on this machine, for the demo, the tests and the bench.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <string>

#include "sim/CameraSim.h"

namespace {

// The text ends at "Faults:" with no newline, because printUsage appends the fault names after it;
// the ranges quoted here are the ones parseArguments enforces.
const char USAGE[] =
    "usage: torvex-camsim [options]\n"
    "A simulated camera: control port, MJPEG video port and record push to the client.\n"
    "\n"
    "  --bind ADDR            IPv4 address to listen on (default 127.0.0.1)\n"
    "  --control-port N       control port (default 18001; 0 picks a free port)\n"
    "  --video-port N         video port (default 18002; 0 picks a free port)\n"
    "  --width N              full-resolution picture width (default 2048)\n"
    "  --height N             full-resolution picture height (default 1536)\n"
    "  --fps N                video frames per second, 1 to 60 (default 25)\n"
    "  --targets N            default targets, placed on a grid, 0 to 48 (default 4)\n"
    "  --fault NAME           switch a fault on; may be repeated (names below)\n"
    "  --state FILE           load the configuration from FILE and save every change to it\n"
    "  --duration SECONDS     exit after this many seconds (default: run until SIGINT/SIGTERM)\n"
    "  --record-image-bytes N pad each record's JPEG to at least N bytes (comment segments)\n"
    "  --record-interval-ms N push a measurement record (\"trgsrc\" 14) every N ms, whatever\n"
    "                         the trigger configuration says\n"
    "  --record-interval-trgsrc N\n"
    "                         the \"trgsrc\" of those records (default 14; 1: captures, which\n"
    "                         the client acknowledges and the camera sends again until it does)\n"
    "  --cut-record-every SECONDS\n"
    "                         cut the record connection part-way after a random time averaging\n"
    "                         SECONDS (decimals allowed), then reconnect; cut records are resent\n"
    "  --cut-video-every SECONDS\n"
    "                         the same for every video connection\n"
    "  --step TARGET:MM:SECONDS\n"
    "                         from SECONDS after the start, target TARGET reads MM (decimals\n"
    "                         allowed, may be negative) further along x: a step displacement\n"
    "  --help                 show this text\n"
    "\n"
    "Faults:";

// The whole string must be one base-10 integer within low..high. For example, "25x" fails because
// end stops at 'x', and "" fails because end stays at text. out is written only on success.
bool parseNumber(const char* text, long low, long high, long& out)
{
    char* end = nullptr;
    // strtol sets errno only on error, so it is cleared first; a later nonzero value then means
    // the number overflowed a long.
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

// "TARGET:MM:SECONDS" of --step.
bool parseStep(const char* text, SimOptions& options)
{
    int target = -1;
    double mm = 0;
    double seconds = 0;
    int used = 0;
    // %n stores how many characters were consumed and is not counted in the return of 3, so
    // text[used] rejects trailing text such as "3:1.5:10s". The target range 0..47 matches the 48
    // targets --targets allows, and the negated seconds test also rejects NaN.
    if (std::sscanf(text, "%d:%lf:%lf%n", &target, &mm, &seconds, &used) != 3 ||
        text[used] != '\0' || target < 0 || target > 47 || !std::isfinite(mm) ||
        std::fabs(mm) > 1e6 || !(seconds >= 0 && seconds <= 1e6))
        return false;
    options.stepTarget = target;
    options.stepMm = mm;
    // The fraction is truncated: 2.5 s gives 2500 ms, and the 1e6 s ceiling gives 1e9, which still
    // fits an int.
    options.stepAfterMs = static_cast<int>(seconds * 1000);
    return true;
}

// Seconds with an optional fraction, as whole milliseconds from 10 ms to 1e6 s.
bool parseSecondsAsMs(const char* text, int& outMs)
{
    char* end = nullptr;
    errno = 0;
    const double seconds = strtod(text, &end);
    // The range test is negated so that NaN fails it too. The 0.01 s floor is the 10 ms minimum.
    if (errno != 0 || end == text || *end != '\0' || !(seconds >= 0.01 && seconds <= 1e6))
        return false;
    // The value is rounded rather than truncated: "0.0125" gives 12.5, which becomes 13 ms.
    outMs = static_cast<int>(std::lround(seconds * 1000));
    return true;
}

void printUsage(FILE* to)
{
    fputs(USAGE, to);
    for (const std::string& name : CameraSim::faultNames())
        fprintf(to, " %s", name.c_str());
    fputc('\n', to);
}

// 0: run, 1: --help shown, 2: bad arguments (reported).
int parseArguments(int argc, char** argv, SimOptions& options, long& durationS)
{
    // Every option except --help takes a value, so each match consumes the next argument as well.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            return 1;
        }
        // A trailing word with nothing after it, known or not, is reported here, before its name
        // is checked.
        if (i + 1 >= argc) {
            fprintf(stderr, "torvex-camsim: %s needs a value (or is unknown); see --help\n",
                    arg.c_str());
            return 2;
        }
        const char* value = argv[++i];
        long number = 0;
        bool ok = true;
        // ok is assigned inside each condition. When the name matches but its value fails to
        // parse, ok becomes false, the chain falls through past "else if (ok)", and the bad-value
        // report below runs. An unmatched name leaves ok true and reaches the unknown-option
        // report. options is changed only on a successful parse.
        if (arg == "--bind")
            options.bindAddress = value;
        else if (arg == "--control-port" && (ok = parseNumber(value, 0, 65535, number)))
            options.controlPort = static_cast<uint16_t>(number);
        else if (arg == "--video-port" && (ok = parseNumber(value, 0, 65535, number)))
            options.videoPort = static_cast<uint16_t>(number);
        else if (arg == "--width" && (ok = parseNumber(value, 16, 8192, number)))
            options.width = static_cast<int>(number);
        else if (arg == "--height" && (ok = parseNumber(value, 16, 8192, number)))
            options.height = static_cast<int>(number);
        else if (arg == "--fps" && (ok = parseNumber(value, 1, 60, number)))
            options.fps = static_cast<int>(number);
        else if (arg == "--targets" && (ok = parseNumber(value, 0, 48, number)))
            options.targets = static_cast<int>(number);
        else if (arg == "--fault")
            options.faults.push_back(value);
        else if (arg == "--state")
            options.stateFile = value;
        else if (arg == "--duration" && (ok = parseNumber(value, 1, 100000000, number)))
            durationS = number;
        else if (arg == "--record-image-bytes" &&
                 (ok = parseNumber(value, 0, 8 * 1024 * 1024 - 65536, number)))
            options.recordImageBytes = static_cast<uint32_t>(number);
        else if (arg == "--record-interval-ms" && (ok = parseNumber(value, 10, 100000000, number)))
            options.recordIntervalMs = static_cast<int>(number);
        else if (arg == "--record-interval-trgsrc" && (ok = parseNumber(value, 0, 255, number)))
            options.recordIntervalTrgsrc = static_cast<int>(number);
        else if (arg == "--cut-record-every")
            ok = parseSecondsAsMs(value, options.cutRecordEveryMs);
        else if (arg == "--cut-video-every")
            ok = parseSecondsAsMs(value, options.cutVideoEveryMs);
        else if (arg == "--step")
            ok = parseStep(value, options);
        else if (ok) {
            fprintf(stderr, "torvex-camsim: unknown option %s; see --help\n", arg.c_str());
            return 2;
        }
        if (!ok) {
            fprintf(stderr, "torvex-camsim: bad value \"%s\" for %s; see --help\n", value,
                    arg.c_str());
            return 2;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    SimOptions options;
    long durationS = 0;
    // --help exits with status 0 and bad arguments with status 2, while a failed start returns 1.
    const int parsed = parseArguments(argc, argv, options, durationS);
    if (parsed != 0)
        return parsed == 1 ? 0 : 2;

    // Blocked before any thread starts, so only the wait below ever takes these signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads created later by sim.start inherit this mask, so SIGINT and SIGTERM stay pending
    // until sigtimedwait takes them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // With SIGPIPE ignored, writing to a socket the peer has closed returns an error to the writer
    // instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    CameraSim sim(options);
    if (!sim.start())
        return 1;

    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // A durationS of 0 means running until a signal, and the deadline is then never checked.
    deadline.tv_sec += durationS;
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Waiting at most a second at a time keeps the deadline check regular, even if no signal
        // ever comes.
        long waitS = 1;
        if (durationS > 0) {
            // Only whole seconds are compared, so the run can end up to a second early. For
            // example, starting at 100.7 s with --duration 3 stops once the clock reaches 103.0 s.
            if (now.tv_sec >= deadline.tv_sec)
                break;
            waitS = std::min<long>(1, deadline.tv_sec - now.tv_sec);
        }
        const timespec timeout{waitS, 0};
        // On timeout or interruption sigtimedwait returns -1, and the loop simply checks the
        // deadline again.
        const int received = sigtimedwait(&signals, nullptr, &timeout);
        if (received == SIGINT || received == SIGTERM) {
            fprintf(stderr, "torvex-camsim: %s, stopping\n", strsignal(received));
            break;
        }
    }
    // Both ways out of the loop, a signal or the deadline, stop the simulator before exiting with
    // status 0.
    sim.stop();
    return 0;
}
