#pragma once

// "This folder is in use by process N": an exclusive flock(2) on a file inside the folder, held
// for the life of the object, with the holder's process id and folder written in it so that a
// second process can name the running one. The kernel drops the lock when its holder ends, so a
// crash leaves no stale lock: the file left behind is simply taken over.

#include <string>

namespace platform {

struct LockHolder {
    long pid = 0;       // 0: not known (the file was empty or unreadable)
    std::string folder; // as the holder wrote it: its absolute folder
};

class InstanceLock final {
public:
    enum class Result { Taken, Held, Failed };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock file fileName in folder. Held: another process has it, holder says which.
    // Failed: the file could not be opened, locked or written (error says why).
    Result take(const std::string& folder, const char* fileName, LockHolder& holder,
                std::string& error);

private:
    int m_fd = -1;
};

} // namespace platform
