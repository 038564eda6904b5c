#pragma once

// Figures for the status bar that come from a disk: the free space of a camera's record folder
// (every 5 s; the file system of its nearest existing parent while it is not made yet) and the
// count of today's records of that camera the journal held before this run. They are read on a
// worker thread of their own, so a slow or hung file system (a network mount) never stops the
// window; the window takes the latest figures on its refresh.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class StatusProbe final {
public:
    struct Figures {
        bool spaceKnown = false;
        uint64_t freeBytes = 0;
        uint64_t totalBytes = 0;
        std::string day;                     // "YYYY-MM-DD" the count is for
        std::optional<int64_t> earlierToday; // records of that day from before this run
    };

    // journalPath empty: no journal, no count. runStartedUtc: this run's first moment as the
    // journal's received_at writes it; rows received from then on are this run's own.
    // folder: the record folder whose file system is measured.
    StatusProbe(std::string folder, std::string journalPath, std::string camera,
                std::string runStartedUtc, int periodMs = 5000);
    ~StatusProbe();
    StatusProbe(const StatusProbe&) = delete;
    StatusProbe& operator=(const StatusProbe&) = delete;

    Figures figures() const;

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        bool stop = false;
        bool ended = false;
        Figures figures;
    };
    static void run(std::shared_ptr<Shared> shared, std::string folder, std::string journalPath,
                    std::string camera, std::string runStartedUtc, int periodMs);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
