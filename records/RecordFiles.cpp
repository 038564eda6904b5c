#include "records/RecordFiles.h"

#include <cerrno>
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

} // namespace

bool recordImageName(const char* time, uint32_t index, std::string& name)
{
    std::string stem(time ? time : "");
    bool onlyDots = true;
    for (char& c : stem) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '-' || c == ' ' || c == ':')
            c = '.';
        else if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f)
            c = '_';
        onlyDots = onlyDots && c == '.';
    }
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
    if (::mkdir(dataPath(RECORD_FOLDER).c_str(), 0755) == 0 || errno == EEXIST)
        return true;
    return false;
}

StoreResult storeRecordFile(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = recordPath(name);
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return StoreResult::OpenFailed;
    struct stat info {};
    StoreResult result = StoreResult::Stored;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result = StoreResult::OpenFailed;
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
