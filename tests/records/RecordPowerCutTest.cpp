// The station loses power the moment the camera has its acknowledgement. The data folder sits
// on an ext4 file system of the test's own (a loop device in a mount namespace of the test's
// own), which is shut down at that moment without writing back anything still in memory (what
// a power cut leaves on the disk), then mounted again: every acknowledged image must be there,
// whole. Needs root and a loop device; skipped elsewhere.

#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ServerFixture.h"
#include "records/RecordFiles.h"
#include "runtime/DataDir.h"

using namespace recordtest;
namespace fs = std::filesystem;

namespace {

// The ext4 shut-down request and its flag for "write nothing more, not even the journal",
// which the kernel's headers do not export.
constexpr unsigned long EXT4_SHUTDOWN = _IOR('X', 125, uint32_t);
constexpr uint32_t SHUTDOWN_NO_LOG_FLUSH = 2;

class RecordPowerCut : public ServerFixture {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root for a mount namespace and a loop device";
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "no mount namespace";
        m_image = m_scratch.file("disk.img");
        m_data = m_scratch.file("data");
        fs::create_directory(m_data);
        if (!run("truncate -s 64M " + m_image) || !run("mkfs.ext4 -q -F " + m_image) || !mount())
            GTEST_SKIP() << "no ext4 file system on a loop device";
        setDataDir(m_data);
        ServerFixture::SetUp();
    }

    void TearDown() override
    {
        ServerFixture::TearDown();
        setDataDir(".");
        if (m_mounted)
            run("umount " + m_data);
    }

    static bool run(const std::string& command)
    {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }
    bool mount()
    {
        m_mounted = run("mount -o loop " + m_image + " " + m_data);
        return m_mounted;
    }
    bool remount()
    {
        m_mounted = !run("umount " + m_data);
        return !m_mounted && mount();
    }
    // The power cut: nothing more reaches the disk.
    bool cutPower()
    {
        const int fd = ::open(m_data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        uint32_t flags = SHUTDOWN_NO_LOG_FLUSH;
        const bool cut = fd >= 0 && ::ioctl(fd, EXT4_SHUTDOWN, &flags) == 0;
        if (fd >= 0)
            ::close(fd);
        return cut;
    }

    std::string m_image;
    std::string m_data;
    bool m_mounted = false;
};

Json::Value imageRecord(const std::string& time, uint32_t bytes)
{
    Json::Value json;
    json["method"] = "record";
    json["trgsrc"] = 1;
    json["time"] = time;
    json["full_images"][0]["offset"] = 0;
    json["full_images"][0]["bytes"] = bytes;
    return json;
}

} // namespace

TEST_F(RecordPowerCut, EveryAcknowledgedImageIsWholeAfterThePowerCut)
{
    constexpr uint32_t IMAGE_BYTES = 500000;
    constexpr int RECORDS = 5;
    // An earlier run was cut off while it wrote the first image; that much is on the disk.
    const std::vector<uint8_t> first = bytesOf(IMAGE_BYTES, 0);
    {
        ASSERT_TRUE(fs::create_directory(m_data + "/record"));
        std::ofstream(m_data + "/record/cut0.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(first.data()), 204800);
        ASSERT_TRUE(run("sync " + m_data + "/record/cut0.jpg " + m_data + "/record"));
    }

    const int camera = connectFrom("127.0.0.1");
    ASSERT_GE(camera, 0);
    ReplyReader replies(camera);
    for (int i = 0; i < RECORDS; ++i) {
        const std::vector<uint8_t> packet =
            packPacket(imageRecord("cut" + std::to_string(i), IMAGE_BYTES),
                       bytesOf(IMAGE_BYTES, static_cast<uint8_t>(i)));
        ASSERT_EQ(::send(camera, packet.data(), packet.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(packet.size()));
        ASSERT_EQ(replies.read(static_cast<size_t>(i + 1), 10000).size(),
                  static_cast<size_t>(i + 1));
    }
    // At once after the last acknowledgement: what was acknowledged must be on the disk now.
    ASSERT_TRUE(cutPower());
    endCycle();
    ::close(camera);
    ASSERT_TRUE(remount());

    for (int i = 0; i < RECORDS; ++i)
        EXPECT_EQ(readFile(m_data + "/record/cut" + std::to_string(i) + ".jpg"),
                  bytesOf(IMAGE_BYTES, static_cast<uint8_t>(i)))
            << i;
}
