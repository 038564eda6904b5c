#include "runtime/HThread.h"

#include <atomic>
#include <cinttypes>
#include <exception>
#include <string>

#include "platform/Event.h"
#include "platform/NativeThread.h"
#include "runtime/HLog.h"

namespace {

constexpr size_t THREAD_STACK_BYTES = 0x400000;

// Pointers are printed as 16 upper-case hexadecimal digits after the literal "0x"; glibc's %p
// would add a second "0x".

} // namespace

struct HThread::Impl {
    platform::NativeThread* handle = nullptr;
    uint32_t threadId = 0;
    platform::AutoResetEvent stopEvent;
    ThreadProc procFn = nullptr;
    void* user = nullptr;
    std::atomic<int32_t> running{0};
    std::string name;

    static void loop(void* argument);
};

HThread::HThread(const char* name, ThreadProc proc) : m_impl(new Impl)
{
    m_impl->procFn = proc;
    m_impl->name = name ? name : "";
    m_impl->handle = platform::NativeThread::create(THREAD_STACK_BYTES, &Impl::loop, this);
    if (!m_impl->handle) {
        LOGF(LOG_ERR, "创建线程'%s'失败\n", m_impl->name.c_str());
        return;
    }
    m_impl->threadId = m_impl->handle->id();
}

HThread::~HThread()
{
    Stop();
    delete m_impl;
}

void HThread::Start()
{
    m_impl->running.store(1);
    if (m_impl->handle)
        m_impl->handle->resume();
}

void HThread::Stop()
{
    Impl& d = *m_impl;
    if (!d.handle)
        return;
    if (d.running.load() == 1) {
        d.stopEvent.set();
        WakeForStop();
        LOGF(LOG_DBG,
             "等待线程'%s'退出, handle: 0x%016" PRIXPTR ", id: 0x%X, event: 0x%016" PRIXPTR "\r\n",
             d.name.c_str(), uintptr_t(d.handle), d.threadId, uintptr_t(&d.stopEvent));
        d.handle->join();
        d.running.store(0);
    }
    // A thread that never started is released here without ever running.
    platform::NativeThread::close(d.handle);
    d.handle = nullptr;
}

const char* HThread::name() const
{
    return m_impl->name.c_str();
}

bool HThread::isRunning() const
{
    return m_impl->running.load() == 1;
}

void HThread::Proc(ThreadMessage*)
{
    LOGF(LOG_WRN, "'%s' proc not set!\n", m_impl->name.c_str());
}

void HThread::WakeForStop() {}

void HThread::DoProc(ThreadMessage* message)
{
    Proc(message);
}

void HThread::Impl::loop(void* argument)
{
    auto* thread = static_cast<HThread*>(argument);
    Impl& d = *thread->m_impl;
    platform::setCurrentThreadName(d.name.c_str());
    LOGF(LOG_DBG,
         "线程'%s'已启动, handle: 0x%016" PRIXPTR ", id: 0x%X, event: 0x%016" PRIXPTR "\r\n",
         d.name.c_str(), uintptr_t(d.handle), d.threadId, uintptr_t(&d.stopEvent));
    // waitMs is read once per turn; the owner changes it only before Start.
    while (!d.stopEvent.wait(thread->waitMs)) {
        ThreadMessage message{};
        try {
            if (d.procFn)
                d.procFn(&message, d.user);
            else
                thread->DoProc(&message);
        } catch (const std::exception& error) {
            // A turn must not take the whole process down; the next turn runs as usual.
            LOGF(LOG_ERR, "线程'%s'异常: %s\n", d.name.c_str(), error.what());
        }
    }
    LOGF(LOG_DBG, "线程'%s'已退出, handle: 0x%016" PRIXPTR ", id: 0x%x\r\n", d.name.c_str(),
         uintptr_t(d.handle), d.threadId);
}
