// The video client against a scripted camera on the fixed video port that first sends a burst
// of frames each costing seconds to decode, then ordinary ones: the ordinary video must come
// back at once, not after the burst has been decoded frame by frame. How soon is printed as a
// figure; what is checked is that most of the burst was never decoded.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestJpeg.h"
#include "config/CameraCommands.h"
#include "envcodec/envcodec.h"
#include "link/Ports.h"
#include "liveview/CameraView.h"
#include "liveview/VideoClient.h"
#include "runtime/HLog.h"
#include "runtime/HThread.h"
#include "runtime/RunState.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/WaitUntil.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::vector<uint8_t> framePacket(const std::vector<uint8_t>& jpeg)
{
    const std::string text = testjpeg::frameJson(0, uint32_t(jpeg.size())).toStyledString();
    std::vector<uint8_t> packet(ENVCODEC_HEADER_SIZE + text.size() + 1 + jpeg.size());
    packet.resize(envcodec_pack(packet.data(), uint32_t(packet.size()), text.c_str(), jpeg.data(),
                                uint32_t(jpeg.size())));
    return packet;
}

bool sendAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

// Accepts the video client's connection on VIDEO_PORT, takes its request, sends `burst`
// packets 20 a second (faster than any of them decodes), notes when the last one has been handed to
// the kernel, then sends `ordinary` every 40 ms until stopped.
class ScriptedCamera {
public:
    ScriptedCamera(std::vector<uint8_t> burst, int burstCount, std::vector<uint8_t> ordinary)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(VIDEO_PORT);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bound = ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  ::listen(m_listen, 4) == 0;
        m_thread = std::thread(
            [this, burst = std::move(burst), burstCount, ordinary = std::move(ordinary)] {
                pollfd p{m_listen, POLLIN, 0};
                if (::poll(&p, 1, 15000) != 1)
                    return;
                const int fd = ::accept(m_listen, nullptr, nullptr);
                char request[1024];
                if (fd < 0 || ::recv(fd, request, sizeof request, 0) <= 0) {
                    ::close(fd);
                    return;
                }
                for (int i = 0; i < burstCount && !m_stop; ++i) {
                    sendAll(fd, burst);
                    std::this_thread::sleep_for(50ms);
                }
                m_burstEnd = Clock::now();
                m_burstSent = true;
                while (!m_stop && sendAll(fd, ordinary))
                    std::this_thread::sleep_for(40ms);
                ::close(fd);
            });
    }
    ~ScriptedCamera()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    bool bound() const { return m_bound; }
    bool burstSent() const { return m_burstSent; }
    Clock::time_point burstEnd() const { return m_burstEnd; }

private:
    int m_listen = -1;
    bool m_bound = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_burstSent{false};
    Clock::time_point m_burstEnd{};
    std::thread m_thread;
};

TEST(VideoHostile, OrdinaryVideoIsBackSoonAfterABurstOfSlowFrames)
{
    constexpr int BURST = 65;
    // Under the 500-scan limit, yet each costs more than a second to decode in full.
    const testjpeg::Options scans499{.inputSpace = JCS_GRAYSCALE, .manyScans = 499};
    const std::vector<uint8_t> bomb = testjpeg::solid(4096, 2160, {90, 90, 90}, scans499);
    const std::vector<uint8_t> ordinary = testjpeg::solid(320, 240, {0x33, 0x66, 0xcc});

    const testsupport::ScratchWorkingDir scratch("liveview-hostile");
    // Every line kept, none held back as a repeat: each abandoned frame leaves one.
    HLog log(scratch.file("log"), HLog::FILE_CAP_BYTES, 0);
    g_quit = 0;
    setCameraIp("127.0.0.1");
    CameraView view;
    MainFrameState state;
    view.CreateViewWindow(nullptr, QRect(0, 0, 320, 240));
    state.cameraView = &view;
    g_mainFrame = &state;
    {
        ScriptedCamera camera(framePacket(bomb), BURST, framePacket(ordinary));
        ASSERT_TRUE(camera.bound()) << "port " << VIDEO_PORT << " is taken";
        HThread thread("tcp video client thread", VideoClientProc);
        thread.Start();

        const auto start = Clock::now();
        ASSERT_TRUE(testsupport::waitUntil([&] { return camera.burstSent(); }, 120000));
        const bool shown =
            testsupport::waitUntil([&] { return !view.surface()->latest().isNull(); }, 30000);
        const auto back = Clock::now();
        const double burstS = std::chrono::duration<double>(camera.burstEnd() - start).count();
        const double backS = std::chrono::duration<double>(back - camera.burstEnd()).count();
        std::printf("[ figure ] %d frames of 499 scans (%zu bytes each) sent in %.1f s; ordinary "
                    "video back %.2f s after the burst\n",
                    BURST, bomb.size(), burstS, backS);
        EXPECT_TRUE(shown);
        // Decoded one after the other, every frame of the burst would be abandoned in turn.
        int abandoned = 0;
        for (const auto& file : std::filesystem::directory_iterator(scratch.file("log"))) {
            abandoned += int(testsupport::countOf(testsupport::readFile(file.path().string()),
                                                  "to decode, dropped"));
        }
        std::printf("[ figure ] %d of the %d frames were started and abandoned\n", abandoned,
                    BURST);
        EXPECT_GE(abandoned, 1);
        EXPECT_LT(abandoned, BURST / 2);
        const QRgb centre = view.surface()->latest().pixel(160, 120);
        EXPECT_NEAR(qBlue(centre), 0xcc, 8);

        g_quit = 1;
        g_videoSocket.Close();
        thread.Stop();
    }
    g_quit = 0;
    g_mainFrame = nullptr;
    view.DestroyViewWindow();
}

} // namespace
