/*
 * Runs each HThread turn's procedure bound to this thread's camera, and stops the thread in its
 * own destructor.
 */
#include "runtime/CameraThread.h"

CameraThread::CameraThread(const char* name, ThreadProc proc, CameraContext& camera)
    : HThread(name, nullptr), m_proc(proc), m_camera(camera)
{
}

CameraThread::~CameraThread()
{
    // Before the override is gone (see HThread::Proc).
    Stop();
}

void CameraThread::DoProc(ThreadMessage* message)
{
    const CameraScope bound(m_camera);
    m_proc(message, nullptr);
}
