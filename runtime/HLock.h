#pragma once

#include <mutex>

// Re-entrant lock: the owning thread may lock again and must unlock as often.
class HLock {
public:
    HLock() = default;
    virtual ~HLock() = default;
    HLock(const HLock&) = delete;
    HLock& operator=(const HLock&) = delete;

    void Lock() { m_section.lock(); }
    void Unlock() { m_section.unlock(); }

    // Lets std::lock_guard / std::unique_lock hold an HLock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex m_section;
};

// Scoped hold of an HLock.
class HLockGuard final {
public:
    explicit HLockGuard(HLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~HLockGuard() { m_lock.Unlock(); }
    HLockGuard(const HLockGuard&) = delete;
    HLockGuard& operator=(const HLockGuard&) = delete;

private:
    HLock& m_lock;
};
