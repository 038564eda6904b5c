#pragma once

// An operating-system thread with a chosen stack size that is created suspended: it exists
// (and has its identifier) from creation, but runs its entry only after resume().

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using ThreadEntry = void (*)(void* argument);

class NativeThread final {
public:
    // Returns null when the thread could not be created.
    static NativeThread* create(size_t stackBytes, ThreadEntry entry, void* argument);

    NativeThread(const NativeThread&) = delete;
    NativeThread& operator=(const NativeThread&) = delete;

    // Lets the entry run. Only the first call has an effect.
    void resume();
    // Waits until the entry has returned. Only valid after resume().
    void join();
    // Releases the thread. A thread never resumed ends without running its entry; a resumed
    // one must have been joined first.
    static void close(NativeThread* thread);

    // The kernel's thread identifier.
    uint32_t id() const { return m_id; }

private:
    NativeThread() = default;
    ~NativeThread();
    static void* run(void* self);

    struct Gate;
    Gate* m_gate = nullptr;
    unsigned long m_pthread = 0;
    uint32_t m_id = 0;
    ThreadEntry m_entry = nullptr;
    void* m_argument = nullptr;
    bool m_joined = false;
};

// The calling thread's kernel identifier.
uint32_t currentThreadId();

// The longest thread name the kernel keeps (without the terminating zero).
inline constexpr size_t THREAD_NAME_MAX = 15;

// name cut to THREAD_NAME_MAX bytes, never inside a UTF-8 character.
std::string shortThreadName(const char* name);

// Names the calling thread for the kernel (shortThreadName of name), as debuggers, top -H
// and /proc/<pid>/task/<tid>/comm show it. False when the kernel refused it.
bool setCurrentThreadName(const char* name);

} // namespace platform
