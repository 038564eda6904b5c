#include "history/History.h"

#include <unistd.h>

#include <climits>

#include "history/HistoryWriter.h"
#include "history/Replicator.h"
#include "history/SqliteJournal.h"
#include "runtime/HLog.h"
#include "runtime/JsonAccess.h"

std::atomic<History*> g_history{nullptr};

std::string hostStation()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "station";
    return name;
}

std::string historyStatusText(const HistoryStatus& status)
{
    if (!status.available)
        return "历史: 无 (" + status.databaseError + ")";
    std::string text = "历史: ";
    text += status.rowsWaiting > 0 ? std::to_string(status.rowsWaiting) + " 行待写" : "已保存";
    if (status.droppedRows > 0)
        text += ", 丢失 " + std::to_string(status.droppedRows) + " 行";
    if (status.replicating) {
        text += " · 服务器: ";
        // The server's own words are long; they go with the details, not into the bar.
        if (!status.replicationError.empty())
            text += "不可用, " + std::to_string(status.rowsToSend) + " 行待传";
        else if (status.replicationUpToDate)
            text += "已同步";
        else
            text += std::to_string(status.rowsToSend) + " 行待传";
        if (status.rowsSetAside > 0)
            text += ", 拒收 " + std::to_string(status.rowsSetAside) + " 行";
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
    stop();
}

bool History::start()
{
    m_journal = std::make_unique<SqliteJournal>(m_options.journalPath);
    if (!m_journal->open()) {
        std::lock_guard hold(m_errorLock);
        m_openError = m_journal->lastError();
        m_journal.reset();
        return false;
    }
    if (!m_options.database.empty())
        m_replicator = std::make_unique<Replicator>(m_options.journalPath, m_options.database);
    Replicator* replicator = m_replicator.get();
    m_writer = std::make_unique<HistoryWriter>(*m_journal, m_options.queueRows, [replicator] {
        if (replicator)
            replicator->wake();
    });
    m_writer->start();
    if (m_replicator)
        m_replicator->start();
    m_available = true;
    LOGF(LOG_MSG, "history: station %s, journal %s\n", m_station.c_str(),
         m_options.journalPath.c_str());
    return true;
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
    image.timeText = time.isString() ? time.asString() : std::string();
    image.measuredAt = isoFromCameraTime(image.timeText);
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
    if (m_writer) {
        status.rowsWaiting = m_writer->waitingRows();
        status.droppedRows = m_writer->droppedRows() + m_writer->failedRows();
    }
    if (m_replicator) {
        const Replicator::Status replication = m_replicator->status();
        status.replicating = true;
        status.replicationUpToDate = replication.state == Replicator::State::UpToDate;
        status.rowsToSend = replication.waitingRows;
        status.rowsSetAside = replication.setAsideRows;
        status.replicationError = replication.error;
    }
    return status;
}
