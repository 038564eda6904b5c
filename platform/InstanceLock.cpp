/*
 * Lets one process at a time own a folder through an exclusive flock on a file inside it. take
 * opens or creates the file and tries the lock without blocking. On success it writes the
 * process's pid and the folder's path into the file and keeps the descriptor. If the lock is held
 * elsewhere, it reads that holder's pid and folder instead. Closing the descriptor in the
 * destructor releases the lock.
 */
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

namespace platform {

namespace {

std::string readAll(int fd)
{
    std::string text;
    char buffer[512];
    off_t at = 0;
    ssize_t got = 0;
    // pread from an explicit offset reads the file from its start, whatever the descriptor's
    // position; it stops at end-of-file or on an error.
    while ((got = ::pread(fd, buffer, sizeof buffer, at)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
        at += got;
    }
    return text;
}

// The file holds "pid\nfolder\n".
LockHolder parseHolder(const std::string& text)
{
    LockHolder holder;
    std::istringstream lines(text);
    std::string pid;
    if (std::getline(lines, pid))
        holder.pid = std::strtol(pid.c_str(), nullptr, 10);
    std::getline(lines, holder.folder);
    return holder;
}

} // namespace

InstanceLock::~InstanceLock()
{
    // Closing the descriptor releases the lock; the file stays for the next holder.
    if (m_fd >= 0)
        ::close(m_fd);
}

InstanceLock::Result InstanceLock::take(const std::string& folder, const char* fileName,
                                        LockHolder& holder, std::string& error)
{
    std::error_code ignored;
    // The error is ignored; an empty result falls back to the folder as given.
    const std::string absolute = std::filesystem::weakly_canonical(folder, ignored).string();
    const std::string path = (absolute.empty() ? folder : absolute) + "/" + fileName;
    // O_NOFOLLOW refuses to open the file when its last path component is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int failure = errno;
        // Only EWOULDBLOCK means another process holds the lock; any other error is a failure.
        if (failure != EWOULDBLOCK) {
            error = path + ": " + std::strerror(failure);
            ::close(fd);
            return Result::Failed;
        }
        // The holder writes its line just after taking the lock: a moment's wait covers a
        // second process started at the same instant.
        for (int attempt = 0; attempt < 10; ++attempt) {
            holder = parseHolder(readAll(fd));
            if (holder.pid > 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::close(fd);
        return Result::Held;
    }
    const std::string text = std::to_string(static_cast<long>(::getpid())) + "\n" +
                             (absolute.empty() ? folder : absolute) + "\n";
    // Truncated first so a shorter text leaves nothing of an earlier holder's behind it.
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        error = path + ": " + std::strerror(errno);
        ::close(fd);
        return Result::Failed;
    }
    // Taking the lock again closes the previous descriptor, which releases the lock held through
    // it.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    return Result::Taken;
}

} // namespace platform
