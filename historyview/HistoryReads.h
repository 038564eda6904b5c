#pragma once

// The history window's reads of the journal, on one worker thread of their own so the GUI
// thread never waits on the journal. Only the newest read matters: a new one cancels the read
// still running (through its cancel flag) and replaces one still waiting, and a superseded read
// is never delivered. The list of cameras and targets is read on the same thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history/HistoryRange.h"

// The cameras the journal holds, and the targets of one of them.
struct HistoryCatalogue {
    std::vector<std::string> cameras;
    std::string camera; // the camera asked about
    std::vector<int> targets;
};

// What the worker reads from: the journal through one HistoryRange, or a test's own.
struct HistorySource {
    std::function<RangeResult(const RangeQuery&, const std::atomic<bool>& cancel)> read;
    std::function<HistoryCatalogue(const std::string& camera)> catalogue;
};
HistorySource journalSource(const std::string& journalPath);

class HistoryReads final {
public:
    // Both are called on the worker thread: range with the number request gave the read.
    using RangeDelivery = std::function<void(uint64_t id, RangeResult result)>;
    using CatalogueDelivery = std::function<void(HistoryCatalogue catalogue)>;

    HistoryReads(HistorySource source, RangeDelivery range, CatalogueDelivery catalogue);
    // Cancels the running read and waits for the worker.
    ~HistoryReads();
    HistoryReads(const HistoryReads&) = delete;
    HistoryReads& operator=(const HistoryReads&) = delete;

    // Queues a read in place of any earlier one and cancels the one running; its number.
    uint64_t request(RangeQuery query);
    // Queues reading the cameras and the targets of camera (in place of an earlier such ask).
    void requestCatalogue(std::string camera);

private:
    void run();

    const HistorySource m_source;
    const RangeDelivery m_deliverRange;
    const CatalogueDelivery m_deliverCatalogue;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<RangeQuery> m_pending;
    uint64_t m_pendingId = 0;
    std::optional<std::string> m_catalogue;
    std::shared_ptr<std::atomic<bool>> m_running; // the running read's cancel flag
    bool m_stop = false;
    std::thread m_thread; // last: started once everything above exists
};
