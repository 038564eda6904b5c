/*
 * Reads the journal on one worker thread that sleeps on a condition variable until a range read, a
 * catalogue request or the stop is posted. request and requestCatalogue keep only the newest of
 * each under the mutex and wake the worker; request also sets the running read's cancel flag. The
 * worker takes a catalogue request before a range read, and delivers a range result only when
 * neither its flag nor the result says cancelled. The destructor stops the loop and joins the
 * thread.
 */
#include "historyview/HistoryReads.h"

#include "platform/NativeThread.h"

HistorySource journalSource(const std::string& journalPath)
{
    // One connection, used by the worker thread alone.
    auto range = std::make_shared<HistoryRange>(journalPath);
    HistorySource source;
    source.read = [range](const RangeQuery& query, const std::atomic<bool>& cancel) {
        return range->read(query, cancel);
    };
    // Both lambdas share the one HistoryRange and are only ever called on the worker thread.
    source.catalogue = [range](const std::string& camera) {
        HistoryCatalogue catalogue;
        catalogue.cameras = range->cameras();
        catalogue.camera = camera;
        catalogue.targets = range->targets(camera);
        return catalogue;
    };
    return source;
}

HistoryReads::HistoryReads(HistorySource source, RangeDelivery range, CatalogueDelivery catalogue)
    : m_source(std::move(source)), m_deliverRange(std::move(range)),
      m_deliverCatalogue(std::move(catalogue)), m_thread([this] { run(); })
{
}

HistoryReads::~HistoryReads()
{
    {
        std::lock_guard lock(m_mutex);
        // Setting the running read's flag lets a long read return early, so the join does not wait
        // for it; pending requests are never served, since the worker checks stop first.
        m_stop = true;
        if (m_running)
            *m_running = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

uint64_t HistoryReads::request(RangeQuery query)
{
    uint64_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_running)
            *m_running = true;
        m_pending = std::move(query);
        // Each request gets the next number; the worker delivers with the number current when it
        // took the query, which is that query's own.
        id = ++m_pendingId;
    }
    m_wake.notify_all();
    return id;
}

void HistoryReads::requestCatalogue(std::string camera)
{
    {
        std::lock_guard lock(m_mutex);
        m_catalogue = std::move(camera);
    }
    m_wake.notify_all();
}

void HistoryReads::run()
{
    platform::setCurrentThreadName("history reads");
    for (;;) {
        std::optional<std::string> catalogue;
        std::optional<RangeQuery> query;
        uint64_t id = 0;
        std::shared_ptr<std::atomic<bool>> cancel;
        {
            std::unique_lock lock(m_mutex);
            // The predicate keeps spurious wakeups from taking an empty request.
            m_wake.wait(lock, [this] { return m_stop || m_pending || m_catalogue; });
            if (m_stop)
                return;
            // The list first: it is small, and the window waits for it to ask for a read.
            if (m_catalogue) {
                catalogue = std::move(m_catalogue);
                m_catalogue.reset();
            } else {
                query = std::move(m_pending);
                m_pending.reset();
                id = m_pendingId;
                // A fresh flag per read, shared with m_running so request can set it while the
                // worker reads outside the lock.
                cancel = m_running = std::make_shared<std::atomic<bool>>(false);
            }
        }
        if (catalogue) {
            if (m_source.catalogue)
                m_deliverCatalogue(m_source.catalogue(*catalogue));
            continue;
        }
        RangeResult result = m_source.read(*query, *cancel);
        {
            std::lock_guard lock(m_mutex);
            // From here on a request no longer reaches this read's flag; one that came during the
            // read has already set it, and the result is dropped.
            m_running.reset();
        }
        if (!*cancel && !result.cancelled)
            m_deliverRange(id, std::move(result));
    }
}
