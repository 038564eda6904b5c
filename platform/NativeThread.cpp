/*
 * Wraps a pthread that starts suspended. create starts the thread, which publishes its kernel id
 * through the shared Gate and then blocks, and create returns only once that id is known. resume
 * opens the gate so that run calls the entry. close either cancels a thread that was never opened,
 * so run returns without calling the entry, or joins an opened one before freeing the object. The
 * Gate lives until the NativeThread is deleted.
 */
#include "platform/NativeThread.h"

#include <condition_variable>
#include <mutex>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

// Holds the new thread between creation and resume: it first publishes its identifier,
// then waits until it is either let through or told to end without running.
struct NativeThread::Gate {
    std::mutex lock;
    std::condition_variable changed;
    // Set by the new thread once m_id is written; create waits on it, so id() is valid as soon as
    // create returns.
    bool idKnown = false;
    bool open = false;
    // open and cancelled are each set under the lock, and run goes on with whichever is set first.
    bool cancelled = false;
};

uint32_t currentThreadId()
{
    return uint32_t(syscall(SYS_gettid));
}

std::string shortThreadName(const char* name)
{
    std::string cut = name ? name : "";
    if (cut.size() <= THREAD_NAME_MAX)
        return cut;
    // Example: in a 17-byte name whose three-byte character starts at byte 14, cut[15] is a
    // continuation byte, so length backs off to 14 and the whole character is dropped, leaving 14
    // bytes.
    size_t length = THREAD_NAME_MAX;
    // Back over continuation bytes (10xxxxxx) to the start of the character that is cut.
    while (length > 0 && (static_cast<unsigned char>(cut[length]) & 0xc0) == 0x80)
        --length;
    cut.resize(length);
    return cut;
}

bool setCurrentThreadName(const char* name)
{
    return pthread_setname_np(pthread_self(), shortThreadName(name).c_str()) == 0;
}

NativeThread::~NativeThread()
{
    delete m_gate;
}

NativeThread* NativeThread::create(size_t stackBytes, ThreadEntry entry, void* argument)
{
    auto* thread = new NativeThread;
    thread->m_gate = new Gate;
    thread->m_entry = entry;
    thread->m_argument = argument;

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        delete thread;
        return nullptr;
    }
    // A stackBytes of 0 keeps the system's default stack size; a refused size skips pthread_create
    // through the && chain.
    bool ok = stackBytes == 0 || pthread_attr_setstacksize(&attributes, stackBytes) == 0;
    pthread_t handle{};
    ok = ok && pthread_create(&handle, &attributes, &NativeThread::run, thread) == 0;
    pthread_attr_destroy(&attributes);
    if (!ok) {
        delete thread;
        return nullptr;
    }
    thread->m_pthread = handle;

    // Blocks until run has stored the thread id, so a caller can read id() at once.
    std::unique_lock<std::mutex> hold(thread->m_gate->lock);
    thread->m_gate->changed.wait(hold, [thread] { return thread->m_gate->idKnown; });
    return thread;
}

void* NativeThread::run(void* self)
{
    auto* thread = static_cast<NativeThread*>(self);
    Gate& gate = *thread->m_gate;
    {
        std::unique_lock<std::mutex> hold(gate.lock);
        thread->m_id = currentThreadId();
        gate.idKnown = true;
        gate.changed.notify_all();
        // Releases the lock while waiting for resume or close to decide; the predicate also covers
        // spurious wakeups.
        gate.changed.wait(hold, [&gate] { return gate.open || gate.cancelled; });
        if (gate.cancelled)
            return nullptr;
    }
    // The entry runs without the gate lock, so resume and close on other threads do not wait for
    // it.
    thread->m_entry(thread->m_argument);
    return nullptr;
}

void NativeThread::resume()
{
    {
        std::lock_guard<std::mutex> hold(m_gate->lock);
        if (m_gate->open || m_gate->cancelled)
            return;
        m_gate->open = true;
    }
    m_gate->changed.notify_all();
}

void NativeThread::join()
{
    if (m_joined)
        return;
    // m_joined keeps a second call from joining the same pthread twice.
    pthread_join(pthread_t(m_pthread), nullptr);
    m_joined = true;
}

void NativeThread::close(NativeThread* thread)
{
    if (!thread)
        return;
    bool neverRun = false;
    {
        std::lock_guard<std::mutex> hold(thread->m_gate->lock);
        // Deciding under the lock means resume and close cannot both win: either the entry was
        // already let through, or it never will be.
        if (!thread->m_gate->open) {
            thread->m_gate->cancelled = true;
            neverRun = true;
        }
    }
    if (neverRun) {
        thread->m_gate->changed.notify_all();
        thread->join();
    } else {
        // The thread reads this object until its entry returns, so it cannot be freed earlier.
        thread->join();
    }
    delete thread;
}

} // namespace platform
