// The record handler on arbitrary packets, with both views shown. Input: one byte of view
// flags, two bytes of JSON length (little endian), the JSON text, then the payload. Replies
// go to a socket pair whose far end is drained after every input; files land in a scratch
// folder that is emptied now and then.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>

#include "app/FrameRecordViews.h"
#include "chart/ChartChildView.h"
#include "liveview/CameraView.h"
#include "platform/net/SocketUtil.h"
#include "records/RecordHandler.h"
#include "runtime/HLock.h"
#include "runtime/RunState.h"

namespace {

MainFrameState s_frame;
CameraView* s_camera = nullptr;
CChartChildView* s_chart = nullptr;
std::atomic<int> s_connection{-1};
int s_peer = -1;
uint32_t s_inputs = 0;
std::filesystem::path s_scratch;

void removeScratch()
{
    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(s_scratch, ignored);
}

void openConnection()
{
    platform::closeSocketOnce(s_connection);
    if (s_peer >= 0)
        ::close(s_peer);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    s_connection = pair[0];
    s_peer = pair[1];
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Stored records are echoed on the standard output.
    std::freopen("/dev/null", "w", stdout);
    std::string scratch = (std::filesystem::temp_directory_path() / "fuzz-records-XXXXXX").string();
    if (!::mkdtemp(scratch.data()))
        std::abort();
    s_scratch = scratch;
    std::filesystem::current_path(s_scratch);
    std::atexit(removeScratch);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    s_camera = new CameraView;
    s_chart = new CChartChildView;
    s_frame.cameraView = s_camera;
    s_frame.chartView = s_chart;
    g_mainFrame = &s_frame;
    installFrameRecordViews();
    openConnection();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    s_frame.viewFlags = data[0] & (VIEW_VIDEO | VIEW_CHART);
    size_t jsonLen = size_t(data[1]) | size_t(data[2]) << 8;
    data += 3;
    size -= 3;
    if (jsonLen > size)
        jsonLen = size;
    // The decoder hands the text over with a trailing NUL, counted in its length.
    const std::string json(reinterpret_cast<const char*>(data), jsonLen);
    OnRecordPacket(json.c_str(), uint32_t(jsonLen + 1), data + jsonLen, uint32_t(size - jsonLen),
                   &s_connection);

    uint8_t drain[4096];
    while (::recv(s_peer, drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
    if (s_connection.load() < 0)
        openConnection();
    {
        // The target document grows with every record of found targets.
        HLockGuard guard(*s_camera);
        s_camera->m_targetDoc = Json::Value();
    }
    if (++s_inputs % 1024 == 0) {
        std::error_code ignored;
        std::filesystem::remove_all("record", ignored);
    }
    return 0;
}
