/*
 * Writes an export into a hidden temporary file beside the target and renames it over the target
 * only on commit, so the target is either left alone or replaced by a complete file; the name "-"
 * writes straight to the standard output. open refuses a target that exists and is not a regular
 * file, then creates the temporary file with O_EXCL; write appends bytes; commit syncs, closes,
 * checks the target again, renames and syncs the folder. discard closes the file and unlinks the
 * temporary file, and the destructor calls it, so any export that never commits leaves nothing
 * behind.
 */
#include "history/CsvExportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

constexpr int NAME_ATTEMPTS = 100;

std::string folderOf(const std::string& path)
{
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? std::string(".") : parent;
}

// A name no other export picks: the process, a counter and a random part.
std::string temporaryName(const std::string& target)
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    const std::filesystem::path path(target);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%d-%u-%08x.tmp", static_cast<int>(getpid()),
                  counter.fetch_add(1), static_cast<unsigned>(random()));
    // For "out/data.csv" this gives a name such as "out/.data.csv.1234-0-1a2b3c4d.tmp", in the
    // target's own folder, so the later rename stays within one file system.
    return (path.parent_path() / ("." + path.filename().string() + suffix)).string();
}

bool writeAll(int fd, std::string_view bytes)
{
    // A write may take fewer bytes than offered, so the rest is retried; EINTR repeats the call,
    // and a return of 0 counts as failure.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

} // namespace

std::string exportTargetRefusal(const std::string& target)
{
    if (target == "-")
        return {};
    struct stat status {};
    // A missing target is accepted because the rename creates it. lstat does not follow a link, so
    // the link itself is reported.
    if (::lstat(target.c_str(), &status) != 0)
        return errno == ENOENT ? std::string() : target + ": " + std::strerror(errno);
    if (S_ISREG(status.st_mode))
        return {};
    const char* kind = S_ISLNK(status.st_mode)                              ? "a symbolic link"
                       : S_ISDIR(status.st_mode)                            ? "a folder"
                       : S_ISFIFO(status.st_mode)                           ? "a FIFO"
                       : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? "a device"
                                                                            : "a special file";
    return target + " is " + kind + ", not a regular file; choose another file name";
}

CsvExportFile::CsvExportFile(std::string target)
    : m_target(std::move(target)), m_toStdout(m_target == "-")
{
}

CsvExportFile::~CsvExportFile()
{
    discard();
}

bool CsvExportFile::fail(const std::string& what, int error)
{
    m_error = what + ": " + std::strerror(error);
    return false;
}

bool CsvExportFile::open()
{
    if (m_toStdout) {
        m_fd = STDOUT_FILENO;
        return true;
    }
    m_error = exportTargetRefusal(m_target);
    if (!m_error.empty())
        return false;
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        const std::string name = temporaryName(m_target);
        // O_EXCL with O_CREAT fails on any existing name, a link included: nothing planted
        // is ever opened.
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_temporary = name;
            return true;
        }
        if (errno != EEXIST)
            return fail("cannot create a file in " + folderOf(m_target), errno);
    }
    return fail("cannot create a file in " + folderOf(m_target), EEXIST);
}

bool CsvExportFile::write(std::string_view bytes)
{
    if (m_fd < 0)
        return false;
    if (writeAll(m_fd, bytes))
        return true;
    // When write returned 0, errno may still be 0, so EIO stands in for the reason.
    return fail("cannot write " + m_target, errno ? errno : EIO);
}

bool CsvExportFile::commit()
{
    if (m_fd < 0)
        return false;
    // The standard output is never closed; clearing m_fd keeps discard away from it.
    if (m_toStdout) {
        m_fd = -1;
        return true;
    }
    if (::fdatasync(m_fd) != 0)
        return fail("cannot write " + m_target, errno);
    const int fd = m_fd;
    // m_fd is cleared before close, so a failed close is not repeated by discard, which still
    // unlinks the temporary file.
    m_fd = -1;
    if (::close(fd) != 0)
        return fail("cannot write " + m_target, errno);
    // The target may have been replaced while the rows were read.
    m_error = exportTargetRefusal(m_target);
    if (!m_error.empty())
        return false;
    if (std::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        return fail("cannot write " + m_target, errno);
    // The temporary name now belongs to the target, so it is cleared to keep discard from
    // unlinking it.
    m_temporary.clear();
    // Syncing the folder makes the rename itself durable; a failure here is ignored because the
    // file is already in place.
    const int folder = ::open(folderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void CsvExportFile::discard()
{
    if (m_fd >= 0 && !m_toStdout)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
}
