#include "app/StatusProbe.h"

#include <chrono>

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QString>

#include "history/JournalCounts.h"
#include "runtime/HLog.h"

namespace {

// A count that failed is tried again after this long, not on every turn.
constexpr int COUNT_RETRY_MS = 60'000;
// How long the window waits for the worker at its end: a file system that hangs keeps the
// worker inside its call, and the window must close all the same.
constexpr int STOP_WAIT_MS = 1000;

// The folder, or while it is not made yet its nearest parent that is: its images will go to that
// file system (a mount on the folder itself comes with the folder).
QString existingFolder(const QString& folder)
{
    for (QString path = QDir::cleanPath(folder); !path.isEmpty();) {
        if (QFileInfo(path).isDir())
            return path;
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    return folder;
}

} // namespace

StatusProbe::StatusProbe(std::string folder, std::string journalPath, std::string camera,
                         std::string runStartedUtc, int periodMs)
    : m_shared(std::make_shared<Shared>())
{
    m_thread = std::thread(&StatusProbe::run, m_shared, std::move(folder), std::move(journalPath),
                           std::move(camera), std::move(runStartedUtc), periodMs);
}

StatusProbe::~StatusProbe()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->stop = true;
    m_shared->wake.notify_all();
    const bool ended = m_shared->wake.wait_for(lock, std::chrono::milliseconds(STOP_WAIT_MS),
                                               [this] { return m_shared->ended; });
    lock.unlock();
    if (ended) {
        m_thread.join();
        return;
    }
    // Stuck in the file system: it owns nothing but its share of the figures, and ends on its
    // own once the call returns.
    LOGF(LOG_WRN, "free-space query still waiting on the file system; left to end alone.\n");
    m_thread.detach();
}

StatusProbe::Figures StatusProbe::figures() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->figures;
}

void StatusProbe::run(std::shared_ptr<Shared> shared, std::string folder, std::string journalPath,
                      std::string camera, std::string runStartedUtc, int periodMs)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextCount = Clock::now();
    std::string countedDay;
    for (;;) {
        Figures found;
        const QStorageInfo volume(existingFolder(QString::fromStdString(folder)));
        if (volume.isValid() && volume.isReady()) {
            found.spaceKnown = true;
            found.freeBytes = static_cast<uint64_t>(volume.bytesAvailable());
            found.totalBytes = static_cast<uint64_t>(volume.bytesTotal());
        }
        const std::string today = dayText(wallNowMs());
        std::optional<int64_t> counted;
        if (!journalPath.empty() && (today != countedDay) && Clock::now() >= nextCount) {
            counted = countDayRecords(journalPath, camera, today, runStartedUtc);
            if (counted)
                countedDay = today;
            else
                nextCount = Clock::now() + std::chrono::milliseconds(COUNT_RETRY_MS);
        }
        std::unique_lock lock(shared->mutex);
        found.day = shared->figures.day;
        found.earlierToday = shared->figures.earlierToday;
        if (counted) {
            found.day = today;
            found.earlierToday = counted;
        }
        shared->figures = found;
        if (shared->wake.wait_for(lock, std::chrono::milliseconds(periodMs),
                                  [&shared] { return shared->stop; })) {
            shared->ended = true;
            shared->wake.notify_all();
            return;
        }
    }
}
