#include "platform/Paths.h"

#include <cerrno>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string executableDir() {
    char path[PATH_MAX];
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

bool directoryExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool createDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0)
        return true;
    return errno == EEXIST && directoryExists(path);
}

} // namespace platform
