#include "records/RecordFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "records/DurableFile.h"
#include "runtime/CameraContext.h"
#include "runtime/DataDir.h"
#include "runtime/HLog.h"

namespace {

// Enough for any plausible run of colliding times or taken names.
constexpr int MAX_SUFFIX = 99;

enum class Found {
    Absent,
    Same,       // whole and synced
    Prefix,     // the start of these bytes (empty included): this image cut off
    Different,  // a plain file with other bytes
    NotAFile,   // a link, FIFO, folder, socket or device
    Unsynced,   // whole, but the sync failed
    Unreadable, // error says why
};

// What "<folder>/<name>" holds compared with the image. A whole copy is synced here, since
// a run that ended before syncing may have left it only in memory.
Found examine(const std::string& path, const uint8_t* data, size_t size, int& error)
{
    struct stat info {};
    // Looked at before it is opened: opening a device or FIFO can have effects of its own.
    if (::lstat(path.c_str(), &info) != 0) {
        error = errno;
        return errno == ENOENT ? Found::Absent : Found::Unreadable;
    }
    if (!S_ISREG(info.st_mode))
        return Found::NotAFile;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return errno == ENOENT  ? Found::Absent
               : errno == ELOOP ? Found::NotAFile
                                : Found::Unreadable;
    }
    Found found = Found::Different;
    if (::fstat(fd, &info) != 0) {
        error = errno;
        found = Found::Unreadable;
    } else if (!S_ISREG(info.st_mode)) {
        found = Found::NotAFile;
    } else if (static_cast<uint64_t>(info.st_size) <= size) {
        const size_t length = static_cast<size_t>(info.st_size);
        uint8_t chunk[65536];
        size_t at = 0;
        bool equal = true;
        while (equal && at < length) {
            const ssize_t got = ::read(fd, chunk, std::min(sizeof chunk, length - at));
            if (got < 0 && errno == EINTR)
                continue;
            equal = got > 0 && std::memcmp(chunk, data + at, static_cast<size_t>(got)) == 0;
            at += got > 0 ? static_cast<size_t>(got) : 0;
        }
        if (equal && length == size)
            found = ::fdatasync(fd) == 0 ? Found::Same : Found::Unsynced;
        else if (equal)
            found = Found::Prefix;
        if (found == Found::Unsynced)
            error = errno;
    }
    ::close(fd);
    return found;
}

StoreResult write(const std::string& folder, const std::string& name, const uint8_t* data,
                  size_t size)
{
    int error = 0;
    switch (writeFileDurably(folder, name, data, size, &error)) {
    case DurableWrite::Written:
        return StoreResult::Stored;
    case DurableWrite::OpenFailed:
        return error == ENAMETOOLONG ? StoreResult::Refused : StoreResult::OpenFailed;
    case DurableWrite::WriteFailed:
        break;
    }
    return StoreResult::WriteFailed;
}

StoreResult store(const std::string& name, const uint8_t* data, size_t size, bool ownName,
                  const std::vector<std::string>& usedByRecord, std::string& storedAs)
{
    const std::string folder = recordFolderPath();
    const std::string stem = name.substr(0, name.size() - std::min<size_t>(name.size(), 4));
    for (int suffix = 0; suffix <= MAX_SUFFIX; ++suffix) {
        storedAs = suffix > 0 ? stem + "_" + std::to_string(suffix) + ".jpg" : name;
        if (std::find(usedByRecord.begin(), usedByRecord.end(), storedAs) != usedByRecord.end())
            continue;
        int error = 0;
        switch (examine(folder + "/" + storedAs, data, size, error)) {
        case Found::Absent:
        case Found::Prefix:
            return write(folder, storedAs, data, size);
        case Found::Same:
            // The rename of an earlier run may not have reached the disk yet.
            return syncFolder(folder) ? StoreResult::Exists : StoreResult::WriteFailed;
        case Found::Different:
            // Only the image's own name is taken over; a "_k" name may be another image's.
            if (ownName && suffix == 0)
                return write(folder, storedAs, data, size);
            break;
        case Found::NotAFile:
            break;
        case Found::Unsynced:
            return StoreResult::WriteFailed;
        case Found::Unreadable:
            return error == ENAMETOOLONG ? StoreResult::Refused : StoreResult::OpenFailed;
        }
    }
    return StoreResult::Refused;
}

// The canonical paths of the record folders already cleared of temporary files.
std::mutex s_sweptLock;
std::set<std::string> s_swept;

void removeLeftoversOnce(const std::string& folder)
{
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved))
        return;
    {
        std::lock_guard<std::mutex> hold(s_sweptLock);
        if (!s_swept.insert(resolved).second)
            return;
    }
    if (const size_t removed = removeLeftoverTemporaries(folder); removed > 0)
        LOGF(LOG_WRN, "removed %zu unfinished temporary files from %s\n", removed, folder.c_str());
}

// The folders whose entry in their parent this run has synced.
std::mutex s_entrySyncedLock;
std::set<std::string> s_entrySynced;

// The folder's entry must outlive a power cut as well as the files in it. It is synced when
// the folder is made, and once in each run for a folder that already exists: a run killed
// between its mkdir and that sync leaves a folder whose entry may still be in memory. A
// failure is the caller's to log: it refuses the record, which the camera sends again.
bool makeFolder(const std::string& folder, const std::string& parent)
{
    const bool made = ::mkdir(folder.c_str(), 0755) == 0;
    if (!made) {
        // Something else in the folder's place (a plain file, a dangling link) is a folder
        // that cannot be created, not one that exists.
        struct stat info {};
        if (errno != EEXIST || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
    }
    std::lock_guard<std::mutex> hold(s_entrySyncedLock);
    if (!made && s_entrySynced.count(folder) != 0)
        return true;
    if (!syncFolder(parent))
        return false;
    s_entrySynced.insert(folder);
    return true;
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
    // record with such a time would share.
    return !stem.empty() && !onlyDots;
}

bool ensureRecordFolder()
{
    const std::string relative = currentCamera().recordFolder();
    // A camera's own folder lies inside "record", which is made first.
    if (relative != RECORD_FOLDER && !makeFolder(dataPath(RECORD_FOLDER), dataDir()))
        return false;
    const std::string folder = dataPath(relative);
    if (!makeFolder(folder, relative != RECORD_FOLDER ? dataPath(RECORD_FOLDER) : dataDir()))
        return false;
    removeLeftoversOnce(folder);
    return true;
}

std::string recordFolderPath()
{
    return dataPath(currentCamera().recordFolder());
}

std::string cameraRecordFolder(const std::string& label)
{
    std::string cleaned;
    recordImageName(label.c_str(), 0, cleaned);
    cleaned.resize(cleaned.size() - 4); // ".jpg"
    // Only dots (".", "..") would name the record folder or its parent.
    if (cleaned.find_first_not_of('.') == std::string::npos)
        cleaned = "_" + cleaned;
    return std::string(RECORD_FOLDER) + "/" + cleaned;
}

StoreResult storeRecordFile(const std::string& name, const uint8_t* data, size_t size,
                            const std::vector<std::string>& usedByRecord, std::string& storedAs)
{
    return store(name, data, size, true, usedByRecord, storedAs);
}

StoreResult storeRecordFileDistinct(const std::string& name, const uint8_t* data, size_t size,
                                    const std::vector<std::string>& usedByRecord,
                                    std::string& storedAs)
{
    return store(name, data, size, false, usedByRecord, storedAs);
}

bool replaceRecordFile(const char* name, const void* data, size_t size)
{
    return writeFileDurably(recordFolderPath(), name, data, size) == DurableWrite::Written;
}
