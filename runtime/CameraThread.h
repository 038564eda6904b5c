#pragma once

// A worker thread of one camera: an HThread whose turns run bound to the camera (CameraScope),
// so what they call reaches that camera's state through currentCamera().

#include "runtime/CameraContext.h"
#include "runtime/HThread.h"

class CameraThread final : public HThread {
public:
    CameraThread(const char* name, ThreadProc proc, CameraContext& camera);
    ~CameraThread() override;

protected:
    void DoProc(ThreadMessage* message) override;

private:
    ThreadProc m_proc;
    CameraContext& m_camera;
};
