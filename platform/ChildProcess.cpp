/*
 * Runs one program at a time and reports how it ended. start spawns it with its error output on a
 * pipe whose read end is made non-blocking. poll drains that pipe, keeping only the first line,
 * and reaps the program with WNOHANG; once it returns true, exitText, exitedWithZero and
 * firstErrorLine describe the run, and start may be called again. kill signals the whole process
 * group, and the destructor kills and then waits blockingly.
 */
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {

namespace {

constexpr size_t MAX_LINE = 512;

// The pointers point into texts, so they are valid only while texts lives unchanged; the trailing
// null is the terminator posix_spawnp needs.
std::vector<char*> pointers(const std::vector<std::string>& texts)
{
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (const std::string& text : texts)
        out.push_back(const_cast<char*>(text.c_str()));
    out.push_back(nullptr);
    return out;
}

} // namespace

ChildProcess::~ChildProcess()
{
    if (m_pid > 0) {
        kill();
        int status = 0;
        // Reaps the killed program so it does not stay a zombie, retrying when a signal interrupts
        // the wait.
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_errFd >= 0)
        close(m_errFd);
}

std::vector<std::string> ChildProcess::environmentWithout(const std::string& prefix)
{
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0)
            env.emplace_back(*entry);
    return env;
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         std::string& error)
{
    if (m_pid > 0 || argv.empty() || argv[0].empty()) {
        error = m_pid > 0 ? "already running" : "no program";
        return false;
    }
    int fds[2];
    // Both ends are close-on-exec; the child gets the write end only as descriptor 2 through the
    // dup2 action.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // Sockets and files of the client that were opened without O_CLOEXEC stay with it: a
    // hanging program must not hold the record port or a connection open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Process group 0 makes the child lead a new group whose id is its pid, which kill() then
    // targets as -pid.
    posix_spawnattr_setpgroup(&attr, 0);
    // The client's own blocked signals (the run loop blocks some) must not carry over.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // The child starts with SIGPIPE at its default action, whatever this process set.
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args = pointers(argv);
    std::vector<char*> envp = pointers(env);
    pid_t pid = 0;
    const int result =
        posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent's copy of the write end is closed so that a read sees end-of-file once the
    // program and its children have closed theirs.
    close(fds[1]);
    if (result != 0) {
        close(fds[0]);
        // posix_spawnp returns the error number itself; it does not set errno.
        error = std::strerror(result);
        return false;
    }
    // Non-blocking, so drain returns as soon as the pipe is empty instead of waiting.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    m_pid = pid;
    m_errFd = fds[0];
    // Clears the results of an earlier run.
    m_lineDone = false;
    m_exitedZero = false;
    m_firstLine.clear();
    m_exitText.clear();
    return true;
}

void ChildProcess::drain()
{
    if (m_errFd < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(m_errFd, buffer, sizeof buffer);
        if (got > 0) {
            // Everything is read (a full pipe would stall the program), only the first line kept.
            for (ssize_t i = 0; i < got && !m_lineDone; ++i) {
                // The line ends at a newline or at 512 bytes; later bytes are still read but
                // dropped. Example: 600 bytes with no newline keep the first 512.
                if (buffer[i] == '\n' || m_firstLine.size() >= MAX_LINE)
                    m_lineDone = true;
                else
                    m_firstLine.push_back(buffer[i]);
            }
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // Only end-of-file closes the pipe; an empty pipe or another error returns with it still
        // open for the next poll.
        if (got == 0) {
            close(m_errFd);
            m_errFd = -1;
        }
        return;
    }
}

bool ChildProcess::poll()
{
    if (m_pid <= 0)
        return true;
    drain();
    int status = 0;
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    // With WNOHANG, 0 means the program is still running.
    if (done == 0)
        return false;
    // An interrupted wait counts as still running, and the next poll tries again.
    if (done < 0 && errno == EINTR)
        return false;
    // Cleared before the last drain so that running() is already false; that drain picks up what
    // the program wrote before it ended.
    m_pid = 0;
    drain();
    if (m_errFd >= 0) {
        // A grandchild may hold the pipe open; what it writes later is not this run's.
        close(m_errFd);
        m_errFd = -1;
    }
    // A failed wait leaves m_exitedZero false and records the reason instead of a status.
    if (done < 0)
        m_exitText = std::string("lost: ") + std::strerror(errno);
    else if (WIFEXITED(status)) {
        m_exitText = "exit status " + std::to_string(WEXITSTATUS(status));
        m_exitedZero = WEXITSTATUS(status) == 0;
    } else if (WIFSIGNALED(status))
        m_exitText = "killed by signal " + std::to_string(WTERMSIG(status));
    return true;
}

void ChildProcess::kill()
{
    // A negative pid signals the whole group. After a reap m_pid is 0, so a pid the system has
    // since reused is never signalled.
    if (m_pid > 0)
        ::kill(-m_pid, SIGKILL);
}

} // namespace platform
