#include "records/RecordFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/DataDir.h"

namespace {

std::string recordPath(std::string_view name)
{
    std::string path = dataPath(RECORD_FOLDER);
    path += '/';
    path += name;
    return path;
}

bool writeAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// A link (O_NOFOLLOW), a folder or a device stays what it is; everything else (ENOSPC,
// EROFS, EACCES, EIO, EMFILE, a folder removed meanwhile) may be gone by the next try.
StoreResult openFailure(int error)
{
    switch (error) {
    case ELOOP:
    case EISDIR:
    case ENXIO:
    case ENAMETOOLONG:
    case ENOTDIR:
        return StoreResult::Refused;
    default:
        return StoreResult::OpenFailed;
    }
}

// True when "record/<name>" is a plain file holding exactly size bytes equal to data.
bool sameContent(const std::string& name, const uint8_t* data, size_t size)
{
    const int fd = ::open(recordPath(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                static_cast<uint64_t>(info.st_size) == size;
    uint8_t chunk[65536];
    size_t at = 0;
    while (same && at < size) {
        const ssize_t got = ::read(fd, chunk, std::min(sizeof chunk, size - at));
        if (got < 0 && errno == EINTR)
            continue;
        same = got > 0 && std::memcmp(chunk, data + at, static_cast<size_t>(got)) == 0;
        at += got > 0 ? static_cast<size_t>(got) : 0;
    }
    ::close(fd);
    return same;
}

} // namespace

bool recordImageName(const char* time, uint32_t index, std::string& name, bool* unsafeReplaced)
{
    std::string stem(time ? time : "");
    bool onlyDots = true;
    bool replaced = false;
    for (char& c : stem) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '-' || c == ' ' || c == ':')
            c = '.';
        else if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) {
            c = '_';
            replaced = true;
        }
        onlyDots = onlyDots && c == '.';
    }
    if (unsafeReplaced)
        *unsafeReplaced = replaced;
    name = stem;
    if (index > 0)
        name += "_" + std::to_string(index);
    name += ".jpg";
    // A stem that is empty or only dots gives a hidden name (".jpg", "...jpg") that every
    // record with such a time would share, so the first would block all later ones.
    return !stem.empty() && !onlyDots;
}

bool ensureRecordFolder()
{
    const std::string folder = dataPath(RECORD_FOLDER);
    if (::mkdir(folder.c_str(), 0755) == 0)
        return true;
    // Something else in the folder's place (a plain file, a dangling link) is a folder that
    // cannot be created, not one that exists.
    struct stat info {};
    return errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

StoreResult storeRecordFile(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = recordPath(name);
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return openFailure(errno);
    struct stat info {};
    StoreResult result = StoreResult::Stored;
    if (::fstat(fd, &info) != 0) {
        result = StoreResult::OpenFailed;
    } else if (!S_ISREG(info.st_mode)) {
        result = StoreResult::Refused;
    } else if (info.st_size != 0) {
        result = StoreResult::Exists;
    } else if (!writeAll(fd, data, size)) {
        // A partial image would count as stored for ever after; leave the file empty instead.
        result = StoreResult::WriteFailed;
        const int truncated = ::ftruncate(fd, 0);
        static_cast<void>(truncated);
    }
    ::close(fd);
    return result;
}

bool replaceRecordFile(const char* name, const void* data, size_t size)
{
    const std::string path = recordPath(name);
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              writeAll(fd, static_cast<const uint8_t*>(data), size);
    ok = ::close(fd) == 0 && ok;
    return ok;
}

StoreResult storeRecordFileDistinct(const std::string& name, const uint8_t* data, size_t size,
                                    std::string& storedAs)
{
    // Enough for any plausible run of colliding times; beyond it the image counts as existing.
    constexpr int MAX_SUFFIX = 99;
    const std::string stem = name.substr(0, name.size() - std::min<size_t>(name.size(), 4));
    storedAs = name;
    for (int suffix = 0;; ++suffix) {
        if (suffix > 0)
            storedAs = stem + "_" + std::to_string(suffix) + ".jpg";
        const StoreResult result = storeRecordFile(storedAs, data, size);
        if (result != StoreResult::Exists || suffix == MAX_SUFFIX ||
            sameContent(storedAs, data, size))
            return result;
    }
}
