/*
 * Finds who holds a TCP port by reading procfs. listeningInodes collects the inodes of sockets
 * listening on the port from the kernel's TCP tables. tcpListenerPid then walks each process's
 * open descriptors for a socket link with one of those inodes. openFileFolder reuses the same
 * descriptor walk to find where a process has a named file open. tcpPortBindable instead asks the
 * kernel directly, by binding and listening on a throwaway socket. Processes whose descriptor
 * folder cannot be opened are passed over.
 */
#include "platform/PortOwner.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace platform {

namespace {

// The state column is hexadecimal; 0A is the kernel's listening state.
constexpr const char* TCP_LISTEN_STATE = "0A";

// The socket inodes listening on port, from /proc/net/tcp and tcp6 ("sl local rem st tx:rx
// tr:when retrnsmt uid timeout inode ...", addresses as HEXADDR:HEXPORT).
std::set<std::string> listeningInodes(uint16_t port)
{
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(table);
        std::string line;
        // The header is discarded. If a table cannot be opened, both reads fail and that table
        // adds nothing.
        std::getline(file, line); // the header
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            // Lines with fewer than ten fields are skipped.
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
                  uid >> timeout >> inode))
                continue;
            // The port follows the last colon, in hexadecimal: 00000000:1F90 is port 8080. tcp6
            // addresses contain no colons, so the last colon still comes before the port.
            const size_t colon = local.rfind(':');
            if (state != TCP_LISTEN_STATE || colon == std::string::npos)
                continue;
            // An inode of 0 could never match a socket:[inode] link, so it is left out.
            if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port && inode != "0")
                inodes.insert(inode);
        }
    }
    return inodes;
}

std::string linkTarget(const std::string& path)
{
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    // readlink adds no terminating zero. On failure the result is "", which neither visitor below
    // matches.
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

// Calls visit with each open file's link target of pid until it returns true.
template <typename Visit> bool anyOpenFile(long pid, Visit visit)
{
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (dirent* entry = ::readdir(dir)) {
        // Skips . and .., the only names in an fd folder that are not descriptor numbers.
        if (entry->d_name[0] == '.')
            continue;
        if (visit(linkTarget(folder + "/" + entry->d_name))) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace

bool tcpPortBindable(uint16_t port, int& error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(port);
    // Bound and listening, as the listener will be: a bind alone may pass beside a listener
    // when both set SO_REUSEADDR.
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0 &&
                    ::listen(fd, 1) == 0;
    // errno is read before close, which could change it.
    error = ok ? 0 : errno;
    ::close(fd);
    return ok;
}

long tcpListenerPid(uint16_t port)
{
    const std::set<std::string> inodes = listeningInodes(port);
    if (inodes.empty())
        return 0;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return 0;
    long owner = 0;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        // Only all-digit names in /proc are processes; end must reach the terminating zero.
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        if (anyOpenFile(pid, [&inodes](const std::string& target) {
                // A socket link reads socket:[inode]. size > 9 leaves at least one character
                // between the 8-byte prefix and the closing bracket, and substr(8, size - 9) takes
                // exactly those characters.
                return target.size() > 9 && target.compare(0, 8, "socket:[") == 0 &&
                       inodes.count(target.substr(8, target.size() - 9)) > 0;
            })) {
            // The first matching process wins; a socket shared by several processes gives just one
            // of them.
            owner = pid;
            break;
        }
    }
    ::closedir(proc);
    return owner;
}

std::string openFileFolder(long pid, const char* fileName)
{
    const std::string suffix = std::string("/") + fileName;
    std::string folder;
    anyOpenFile(pid, [&](const std::string& target) {
        // target must be longer than /fileName, so a file directly under the root gives no match.
        // Example: /home/u/run/app.lock with app.lock gives /home/u/run.
        if (target.size() <= suffix.size() ||
            target.compare(target.size() - suffix.size(), suffix.size(), suffix) != 0)
            return false;
        folder = target.substr(0, target.size() - suffix.size());
        return true;
    });
    return folder;
}

} // namespace platform
