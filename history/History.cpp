/*
 * Opens a SQLite journal, drains queued rows into it on a writer thread, and, when a server is
 * configured, replicates them from a second thread. start() opens the journal. A journal reported
 * Unusable is renamed aside and opened once more. A Passing failure leaves the journal unopened
 * but still starts the writer. Any other failure ends start() with the reason kept for status().
 * The add* methods stamp the station and hand rows to the writer, and they drop them unless
 * start() succeeded. status() copies the writer's and replicator's counters into one snapshot.
 */
#include "history/History.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "history/ConnInfo.h"
#include "history/HistoryWriter.h"
#include "history/Replicator.h"
#include "history/SqliteJournal.h"
#include "platform/UiText.h"
#include "runtime/HLog.h"
#include "runtime/JsonAccess.h"

std::atomic<History*> g_history{nullptr};

namespace {

// Retention runs a step of at most this many rows per table between commits, and looks again
// this often once it has caught up.
constexpr int RETENTION_BATCH_ROWS = 1000;
constexpr int RETENTION_PERIOD_MS = 60'000;

// lstat rather than stat, so a symbolic link counts as present even when it points nowhere.
bool exists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// The journal's name with ".unusable-YYYYMMDD-HHMMSS" (and "-N" when that is taken).
std::string asideName(const std::string& path)
{
    // The stamp is local time to the second, so two set-asides in one second would collide without
    // the loop below.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string name = path + ".unusable-" + stamp;
    // The "-wal" name is checked too, because setJournalAside moves the WAL file to the aside name
    // plus "-wal". If ".unusable-STAMP" is taken, "-1", "-2" and so on are tried.
    for (int n = 1; exists(name) || exists(name + "-wal"); ++n)
        name = path + ".unusable-" + stamp + "-" + std::to_string(n);
    return name;
}

} // namespace

std::string hostStation()
{
    // One byte more than gethostname may fill, and zero-initialised, so a truncated name still
    // ends in a terminator.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "station";
    return name;
}

std::string historyStatusText(const HistoryStatus& status)
{
    if (!status.available)
        return uiText("History", "历史: 无 (") + status.databaseError + ")";
    // "已保存" only while nothing waits, nothing was lost and commits succeed.
    std::string text = uiText("History", "历史: ");
    std::string notes;
    const auto add = [&notes](const std::string& note) {
        // Notes are joined with ", ". Waiting 3 and lost 2 give the pending note, then ", ", then
        // the lost note.
        notes += (notes.empty() ? "" : ", ") + note;
    };
    if (!status.commitRetry.empty())
        add(uiText("History", "重试中 (") + status.commitRetry + ")");
    if (status.rowsWaiting > 0)
        add(std::to_string(status.rowsWaiting) + uiText("History", " 行待写"));
    if (status.droppedRows > 0)
        add(uiText("History", "丢失 ") + std::to_string(status.droppedRows) +
            uiText("History", " 行"));
    // The saved word appears only when no retry, no waiting row and no dropped row added a note.
    text += notes.empty() ? uiText("History", "已保存") : notes;
    if (status.replicating) {
        text += uiText("History", " · 服务器: ");
        // The server's own words are long; they go with the details, not into the bar.
        if (!status.replicationError.empty())
            text += uiText("History", "不可用, ") + std::to_string(status.rowsToSend) +
                    uiText("History", " 行待传");
        else if (status.replicationUpToDate)
            text += uiText("History", "已同步");
        else
            text += std::to_string(status.rowsToSend) + uiText("History", " 行待传");
        if (status.rowsSetAside > 0)
            text += uiText("History", ", 拒收 ") + std::to_string(status.rowsSetAside) +
                    uiText("History", " 行");
    }
    return text;
}

History::History(HistoryOptions options)
    : m_options(std::move(options)),
      m_station(m_options.station.empty() ? hostStation() : m_options.station)
{
}

History::~History()
{
    // Stops the threads before the members they use are destroyed.
    stop();
}

bool History::setJournalAside(const std::string& reason)
{
    const std::string& path = m_options.journalPath;
    // With no journal file there is nothing to set aside, and start() does not retry the open.
    if (!exists(path))
        return false;
    const std::string aside = asideName(path);
    // If the rename fails, the journal stays where it is and start() keeps the first failure.
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
        LOGF(LOG_ERR, "history database %s: cannot set it aside: %s\n", path.c_str(),
             std::strerror(errno));
        return false;
    }
    // Its WAL and shared memory go with it: left behind, a fresh journal would read them.
    for (const char* suffix : {"-wal", "-shm"})
        if (exists(path + suffix))
            std::rename((path + suffix).c_str(), (aside + suffix).c_str());
    // Only start() writes this, before the writer exists, and status() only reads it.
    m_setAside = path + " (" + reason + ") set aside as " + aside;
    LOGF(LOG_ERR, "history database %s\n", m_setAside.c_str());
    return true;
}

bool History::start()
{
    m_journal = std::make_unique<SqliteJournal>(m_options.journalPath);
    bool opened = m_journal->open();
    if (!opened && m_journal->lastFailure() == SqliteJournal::Failure::Unusable &&
        setJournalAside(m_journal->lastError())) {
        // Exactly one retry, on the empty path the rename left free.
        opened = m_journal->open();
        if (opened)
            LOGF(LOG_MSG, "history: a fresh journal %s started\n", m_options.journalPath.c_str());
    }
    // A journal busy or read-only for now is opened by the writer once it can be; until then
    // its rows wait in the queue.
    if (!opened && m_journal->lastFailure() != SqliteJournal::Failure::Passing) {
        std::lock_guard hold(m_errorLock);
        m_openError = m_journal->lastError();
        m_journal.reset();
        return false;
    }
    if (!m_options.database.empty())
        m_replicator = std::make_unique<Replicator>(m_options.journalPath, m_options.database);
    // Captured as a raw pointer, which is null without a server, so each writer commit wakes the
    // replicator only when there is one.
    Replicator* replicator = m_replicator.get();
    m_writer = std::make_unique<HistoryWriter>(
        *m_journal, m_options.queueRows,
        [replicator] {
            if (replicator)
                replicator->wake();
        },
        m_options.queueBytes);
    // With keepDays 0 no maintenance is installed and rows are kept for ever.
    if (m_options.keepDays > 0)
        m_writer->setMaintenance([this] { return deleteExpiredRows(); }, RETENTION_PERIOD_MS);
    m_writer->start();
    if (m_replicator)
        m_replicator->start();
    // Set only after both threads run. Rows added before this point are dropped by the add*
    // methods.
    m_available = true;
    LOGF(LOG_MSG, "history: station %s, journal %s\n", m_station.c_str(),
         m_options.journalPath.c_str());
    return true;
}

bool History::deleteExpiredRows()
{
    // Runs on the writer thread, and the journal may still be unopened after a Passing failure.
    if (!m_journal->isOpen())
        return false;
    // keepDays 7 puts the cutoff 604800 seconds before now.
    const std::string before = utcNowIso(-int64_t{m_options.keepDays} * 86400);
    const std::string server =
        m_options.database.empty() ? std::string() : serverIdentity(m_options.database);
    bool more = false;
    for (const SqliteJournal::Table table :
         {SqliteJournal::Table::Measurements, SqliteJournal::Table::Images}) {
        // Without a server every row is the station's own to delete; with one, only what the
        // server has.
        const int64_t through = server.empty() ? INT64_MAX : m_journal->sentMark(server, table);
        const int deleted =
            m_journal->deleteOlderRows(table, before, through, RETENTION_BATCH_ROWS);
        if (deleted > 0)
            m_expiredRows += static_cast<uint64_t>(deleted);
        // A full batch of 1000 in either table means more rows may remain, so the writer is asked
        // to call again at once.
        more = more || deleted == RETENTION_BATCH_ROWS;
    }
    // One log line per finished pass, then the tally restarts.
    if (!more && m_expiredRows > 0) {
        LOGF(LOG_MSG, "history: %llu rows older than %d days deleted\n",
             static_cast<unsigned long long>(m_expiredRows), m_options.keepDays);
        m_expiredRows = 0;
    }
    return more;
}

void History::stop()
{
    // The writer first: the replicator's last turn then sends its final commit.
    if (m_writer)
        m_writer->stop();
    if (m_replicator)
        m_replicator->stop();
}

void History::addRecord(Json::Value record, const std::string& camera)
{
    if (!m_available)
        return;
    // The receive time is taken here on the calling thread, so time spent in the queue does not
    // shift it.
    m_writer->append(PendingRecord{std::move(record), m_station, camera, utcNowIso()});
}

void History::addImage(const Json::Value& record, const std::string& camera, int32_t trgsrc,
                       const std::string& fileName, uint64_t bytes, ImageOutcome outcome,
                       const std::string& reason)
{
    if (!m_available)
        return;
    ImageEvent image;
    image.station = m_station;
    image.camera = camera;
    const Json::Value& time = jsonField(record, "time");
    // A missing or non-string "time" field is passed as an empty string.
    CameraTime columns = cameraTimeColumns(time.isString() ? time.asString() : std::string());
    image.timeText = std::move(columns.text);
    image.timeRaw = std::move(columns.raw);
    image.measuredAt = std::move(columns.iso);
    image.trgsrc = trgsrc;
    image.fileName = fileName;
    image.bytes = bytes;
    image.storedAt = utcNowIso();
    image.outcome = outcome;
    image.reason = reason;
    m_writer->append(std::move(image));
}

void History::addAlarm(AlarmRow alarm)
{
    if (!m_available)
        return;
    alarm.station = m_station;
    m_writer->append(std::move(alarm));
}

void History::addLimit(LimitRow limit)
{
    if (!m_available)
        return;
    limit.station = m_station;
    m_writer->append(std::move(limit));
}

bool History::loadLimits(const std::string& camera, std::vector<LimitRow>& out) const
{
    out.clear();
    if (!m_available)
        return false;
    // Opens its own connection on each call, so it never shares the writer's.
    SqliteJournal journal(m_options.journalPath);
    return journal.open() && journal.loadLimits(m_station, camera, out);
}

HistoryStatus History::status() const
{
    HistoryStatus status;
    status.available = m_available;
    {
        std::lock_guard hold(m_errorLock);
        status.databaseError = m_openError;
    }
    status.setAside = m_setAside;
    if (m_writer) {
        status.rowsWaiting = m_writer->waitingRows();
        // Rows refused at a full queue and rows lost to failed commits are summed into one count.
        status.droppedRows = m_writer->droppedRows() + m_writer->failedRows();
        status.commitRetry = m_writer->retryReason();
    }
    if (m_replicator) {
        const Replicator::Status replication = m_replicator->status();
        status.replicating = true;
        // Up to date only in the UpToDate state. Every other state shows rows still to send.
        status.replicationUpToDate = replication.state == Replicator::State::UpToDate;
        status.rowsToSend = replication.waitingRows;
        status.rowsSetAside = replication.setAsideRows;
        status.replicationError = replication.error;
    }
    return status;
}
