/*
 * Thin wrappers over POSIX file-system calls: they locate the executable through /proc/self/exe,
 * test and create directories, choose the XDG state and data folders from the environment, and
 * open files for writing only when they are regular files. The functions keep no state and report
 * failure through their return value, and openRegularFile also leaves errno set.
 */
#include "platform/Paths.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string executableDir()
{
    char path[PATH_MAX];
    // readlink adds no terminating zero, so only length bytes are used. Example: /usr/bin/app
    // gives /usr/bin, and /app gives /.
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return ".";
    std::string full(path, size_t(length));
    size_t slash = full.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return full.substr(0, slash);
}

bool pathExists(const std::string& path)
{
    struct stat info {};
    // lstat is used, so a symbolic link counts even when its target is missing.
    return lstat(path.c_str(), &info) == 0;
}

bool directoryExists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool createDirectory(const std::string& path)
{
    if (mkdir(path.c_str(), 0755) == 0)
        return true;
    // EEXIST alone is not enough: a plain file with that name must still fail.
    return errno == EEXIST && directoryExists(path);
}

bool createDirectories(const std::string& path)
{
    if (path.empty())
        return false;
    if (directoryExists(path))
        return true;
    const size_t slash = path.find_last_of('/');
    // Parents are made first, one level per call: /a/b/c creates /a, then /a/b, then /a/b/c. The
    // empty prefix before the root's slash is skipped by slash > 0.
    if (slash != std::string::npos && slash > 0 && !createDirectories(path.substr(0, slash)))
        return false;
    return createDirectory(path);
}

bool isWritableDirectory(const std::string& path)
{
    // Creating a file needs both write and search permission on the directory.
    return directoryExists(path) && access(path.c_str(), W_OK | X_OK) == 0;
}

namespace {

std::string xdgFolder(const char* variable, const char* underHome)
{
    // Relative values are ignored, as the XDG base directory rules say.
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return value;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + underHome;
    return {};
}

} // namespace

std::string xdgStateHome()
{
    return xdgFolder("XDG_STATE_HOME", "/.local/state");
}

std::string xdgDataHome()
{
    return xdgFolder("XDG_DATA_HOME", "/.local/share");
}

int openRegularFile(const std::string& path, bool truncate)
{
    // Non-blocking so that a FIFO without a reader cannot hold the caller; a regular file
    // ignores the flag. Truncated only once known to be a regular file.
    const int flags =
        O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (truncate ? 0 : O_APPEND);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // The file is emptied with ftruncate after the check, not with O_TRUNC at open, so nothing is
    // emptied before it is known to be a regular file. The errno from ftruncate is kept across
    // close.
    if (truncate && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace platform
