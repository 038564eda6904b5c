#pragma once

// A program started without a shell (posix_spawnp), with an environment of the caller's making,
// its standard input and output on /dev/null and its error output on a pipe the caller drains
// with poll(). The program runs in a process group of its own, so kill() ends whatever it
// started too. Not thread-safe; one owner thread polls it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

class ChildProcess final {
public:
    ChildProcess() = default;
    // A program still running is killed and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is looked up in PATH; env is the whole environment ("NAME=value" each). False:
    // error says why, nothing runs.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               std::string& error);
    // Reads what the program wrote to its error output and reaps it once it ended. True when it
    // has ended (then exitText() tells how).
    bool poll();
    // SIGKILL to the program's process group; poll() then reaps it.
    void kill();

    bool running() const { return m_pid > 0; }
    // "exit status 3", "killed by signal 9".
    const std::string& exitText() const { return m_exitText; }
    bool exitedWithZero() const { return m_exitedZero; }
    // The first line of its error output (without the newline), at most 512 bytes.
    const std::string& firstErrorLine() const { return m_firstLine; }

    // The current process's environment without the variables whose names start with prefix.
    static std::vector<std::string> environmentWithout(const std::string& prefix);

private:
    void drain();

    pid_t m_pid = 0;
    int m_errFd = -1;
    bool m_lineDone = false;
    bool m_exitedZero = false;
    std::string m_firstLine;
    std::string m_exitText;
};

} // namespace platform
