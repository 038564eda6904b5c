#pragma once

// A named worker thread that runs its procedure in turns until stopped.
// Interface only here; the implementation lives in HThread.cpp.

#include <cstdint>

// The record handed to a turn. There are no per-thread message queues on Linux, so it is
// always zeroed; it exists so turn procedures keep their (message, user) shape.
struct ThreadMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

using ThreadProc = void (*)(ThreadMessage* message, void* user);

class HThread {
public:
    // Creates the thread suspended (4 MiB stack); it runs nothing until Start. The thread
    // carries the first 15 bytes of name for the operating system too.
    HThread(const char* name, ThreadProc proc);
    virtual ~HThread();
    HThread(const HThread&) = delete;
    HThread& operator=(const HThread&) = delete;

    void Start();
    // Signals the stop event and waits for the loop to end (no time-out). Calling it again,
    // or on a thread that never started, does not wait.
    void Stop();

    const char* name() const;
    bool isRunning() const;

    // Wait before each turn; may be changed between construction and Start.
    uint32_t waitMs = 1;

protected:
    // Per-turn work when no procedure was given; the default logs "'%s' proc not set!".
    // A class that overrides Proc must call Stop in its own destructor: by the time ~HThread
    // runs, the override is gone.
    virtual void Proc(ThreadMessage* message);
    virtual void DoProc(ThreadMessage* message);
    // Called by Stop, on the stopping thread, right after the stop event is signalled. A Proc
    // that sleeps on a wait of its own overrides this to end that wait, so that Stop does not
    // wait for it; the loop then sees the stop event after the turn. The default does nothing.
    virtual void WakeForStop();

private:
    struct Impl;
    Impl* m_impl;
};
