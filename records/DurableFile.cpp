/*
 * Writes a file through a uniquely named temporary in the target folder: it is created
 * exclusively, written in full, data-synced, closed and renamed over the final name, and then the
 * folder is synced. Temporary names carry the process id, a process-wide counter and a suffix that
 * isTemporaryName recognises, so removeLeftoverTemporaries can sweep what a crash left.
 */
#include "records/DurableFile.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// No final name ends so: images end in ".jpg", the unparsable packet's file in ".json".
constexpr std::string_view TEMPORARY_SUFFIX = ".part";
// Tries with further numbers when a temporary name is taken (another process, a leftover that
// could not be removed).
constexpr int TEMPORARY_TRIES = 8;

// Shared by all threads; fetch_add gives each call a distinct number within the process.
std::atomic<uint64_t> s_temporaryCount{0};

std::string temporaryName(const std::string& name)
{
    return name + "." + std::to_string(::getpid()) + "-" +
           std::to_string(s_temporaryCount.fetch_add(1)) + std::string(TEMPORARY_SUFFIX);
}

// Loops because write may store fewer bytes than asked; EINTR is retried, and a zero-byte write is
// reported as ENOSPC so the caller still sees an errno.
bool writeAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

int openFolder(const std::string& folder)
{
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Closes its descriptor when the scope ends, on every early return; -1 means none.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

DurableWrite writeFileDurably(const std::string& folder, const std::string& name, const void* data,
                              size_t size, int* error)
{
    int ignored = 0;
    // Binding to a local when error is null lets every path assign failure unconditionally.
    int& failure = error ? *error : ignored;
    Fd dir{openFolder(folder)};
    if (dir.fd < 0) {
        failure = errno;
        return DurableWrite::OpenFailed;
    }
    std::string temporary;
    Fd file;
    // Only EEXIST moves on to another name, up to TEMPORARY_TRIES times; any other error stops at
    // once.
    for (int attempt = 0; attempt < TEMPORARY_TRIES && file.fd < 0; ++attempt) {
        temporary = temporaryName(name);
        file.fd = ::openat(dir.fd, temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (file.fd < 0 && errno != EEXIST)
            break;
    }
    if (file.fd < 0) {
        failure = errno;
        return DurableWrite::OpenFailed;
    }
    bool ok =
        writeAll(file.fd, static_cast<const uint8_t*>(data), size) && ::fdatasync(file.fd) == 0;
    // Captured before close, which could overwrite errno.
    int why = ok ? 0 : errno;
    if (::close(file.fd) != 0 && ok) {
        ok = false;
        why = errno;
    }
    // Marks the descriptor closed so Fd does not close it a second time.
    file.fd = -1;
    if (ok && ::renameat(dir.fd, temporary.c_str(), dir.fd, name.c_str()) != 0) {
        ok = false;
        why = errno;
    }
    // On failure the temporary is unlinked; the errno kept is that of the first step that failed.
    if (!ok) {
        failure = why;
        ::unlinkat(dir.fd, temporary.c_str(), 0);
        return DurableWrite::WriteFailed;
    }
    // The file is whole under its name; only the rename may still be in memory.
    if (::fsync(dir.fd) != 0) {
        failure = errno;
        return DurableWrite::WriteFailed;
    }
    return DurableWrite::Written;
}

bool syncFolder(const std::string& folder)
{
    Fd dir{openFolder(folder)};
    return dir.fd >= 0 && ::fsync(dir.fd) == 0;
}

bool isTemporaryName(const std::string& name)
{
    return name.size() > TEMPORARY_SUFFIX.size() &&
           std::string_view(name).substr(name.size() - TEMPORARY_SUFFIX.size()) == TEMPORARY_SUFFIX;
}

size_t removeLeftoverTemporaries(const std::string& folder)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir.get());
    size_t removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        struct stat info {};
        // Only plain files: a folder or a link of that name is not one of ours.
        if (isTemporaryName(name) &&
            ::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && ::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++removed;
    }
    // Syncs only when something was removed; the result is not checked.
    if (removed > 0)
        ::fsync(dirFd);
    return removed;
}
