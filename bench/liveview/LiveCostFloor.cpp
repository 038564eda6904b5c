// The floors the end-to-end script (bench/livecost) holds the client to, measured the same way
// as the client: CPU time of the work alone, at the rate the camera sends.
//   torvex_livecost_floor state FILE RESOLUTION QUALITY
//       writes a simulator state file whose video runs at RESOLUTION ("1/1", "1/4", "1/16")
//       and JPEG QUALITY
//   torvex_livecost_floor decode PORT SECONDS
//       receives the simulator's video on 127.0.0.1:PORT for SECONDS and decompresses every
//       frame at full size to 4-byte pixels with tjDecompress2; prints
//       "decode FRAMES MS_PER_FRAME WIDTHxHEIGHT"
//   torvex_livecost_floor write BYTES PER_SECOND SECONDS
//       sends BYTES over a loopback TCP connection PER_SECOND times a second, receives them
//       and writes each to a fresh file; prints "write COUNT RECEIVE_MS WRITE_MS" per record

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <json/json.h>
#include <turbojpeg.h>

#include "envcodec/envcodec.h"
#include "sim/ControlStore.h"

namespace {

// CPU time of the calling thread alone, in milliseconds; time spent blocked in recv or sleeping
// adds nothing to it.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Starts from the simulator's default state for 2048 x 1536 and only overrides the video
// resolution and JPEG quality. The status is 0 when the stream is still good after writing.
int writeState(const char* path, const char* resolution, int quality)
{
    Json::Value doc = camsim::ControlStore::defaults(2048, 1536, 4);
    doc["video_cfg"]["mjpeg_resolution"] = resolution;
    doc["video_cfg"]["mjpeg_quality"] = quality;
    std::ofstream out(path, std::ios::binary);
    out << doc.toStyledString();
    return out.good() ? 0 : 1;
}

int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        return -1;
    }
    return fd;
}

// decodeFrame reaches this through the callback's user pointer. The handle is made with the struct
// and destroyed by decodeFloor, and pixels is reused from frame to frame.
struct DecodeFloor {
    tjhandle handle = tjInitDecompress();
    std::vector<unsigned char> pixels;
    long frames = 0;
    double cpuMs = 0;
    int width = 0;
    int height = 0;
};

void decodeFrame(const char* json, uint32_t jsonLen, const uint8_t* payload, uint32_t payloadLen,
                 void* user)
{
    auto& floor = *static_cast<DecodeFloor*>(user);
    Json::Value packet;
    Json::CharReaderBuilder builder;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // jsonLen is taken to count a trailing NUL, so parsing stops one byte short; under 2 bytes
    // there is no JSON. Packets without an "image" object are skipped.
    if (jsonLen < 2 || !reader->parse(json, json + jsonLen - 1, &packet, &errors) ||
        !packet.isObject() || !packet["image"].isObject())
        return;
    const Json::UInt offset = packet["image"].get("offset", 0).asUInt();
    const Json::UInt bytes = packet["image"].get("bytes", 0).asUInt();
    // image.offset and image.bytes place the JPEG inside the payload. Their sum is taken in 64
    // bits so a huge offset cannot wrap past the check.
    if (uint64_t{offset} + bytes > payloadLen || bytes == 0)
        return;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(floor.handle, payload + offset, bytes, &width, &height, &subsampling,
                            &colourspace) != 0)
        return;
    // Four bytes per pixel for TJPF_BGRX. The clock starts after the header read and the resize,
    // so only decompression is counted.
    floor.pixels.resize(size_t(width) * size_t(height) * 4);
    const double start = threadCpuMs();
    // A pitch of 0 means width * 4 bytes per row. A frame that fails to decompress adds neither
    // time nor a frame.
    if (tjDecompress2(floor.handle, payload + offset, bytes, floor.pixels.data(), width, 0, height,
                      TJPF_BGRX, 0) != 0)
        return;
    floor.cpuMs += threadCpuMs() - start;
    ++floor.frames;
    floor.width = width;
    floor.height = height;
}

int decodeFloor(int port, double seconds)
{
    const int fd = connectLoopback(port);
    if (fd < 0)
        return 1;
    std::vector<uint8_t> block(0x400000);
    // The play request is packed into the block before envcodec_reset, because the block is then
    // reused as the decoder's context.
    const uint32_t length = envcodec_pack(block.data(), uint32_t(block.size()),
                                          "{\"method\":\"play_jpeg_video\"}", nullptr, 0);
    if (::send(fd, block.data(), length, MSG_NOSIGNAL) != ssize_t(length))
        return 1;
    DecodeFloor floor;
    envcodec_reset(block.data(), uint32_t(block.size()));
    envcodec_set_callback(block.data(), decodeFrame, &floor);
    std::vector<uint8_t> buffer(256 * 1024);
    // The run ends at this steady-clock deadline, or earlier when the peer closes or recv fails.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (received <= 0)
            break;
        envcodec_feed(block.data(), buffer.data(), uint32_t(received));
    }
    ::close(fd);
    tjDestroy(floor.handle);
    if (floor.frames == 0)
        return 1;
    // Prints the frame count, mean CPU milliseconds per frame and the last frame's size; with no
    // frames the status is 1 instead.
    std::printf("decode %ld %.3f %dx%d\n", floor.frames, floor.cpuMs / double(floor.frames),
                floor.width, floor.height);
    return 0;
}

int writeFloor(size_t bytes, int perSecond, double seconds)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // sin_port is still zero, so the kernel picks a free port, which getsockname then reads back
    // for the sender.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 1;
    const int sender = connectLoopback(ntohs(address.sin_port));
    const int receiver = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (sender < 0 || receiver < 0)
        return 1;

    // For example, 10 seconds at 5 a second gives 50 records.
    const long count = long(seconds * perSecond);
    // Sends on a fixed schedule: next advances by 1000000 / perSecond microseconds whatever the
    // send took, so a late record does not shift the later ones. Partial sends are finished in the
    // inner loop.
    std::thread camera([&] {
        std::vector<uint8_t> record(bytes, 0x5a);
        auto next = std::chrono::steady_clock::now();
        for (long i = 0; i < count; ++i) {
            std::this_thread::sleep_until(next);
            next += std::chrono::microseconds(1000000 / perSecond);
            for (size_t sent = 0; sent < bytes;) {
                const ssize_t n = ::send(sender, record.data() + sent, bytes - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                sent += size_t(n);
            }
        }
    });
    std::vector<uint8_t> image(bytes);
    double receiveMs = 0;
    double writeMs = 0;
    long stored = 0;
    for (long i = 0; i < count; ++i) {
        // Only the receiving of one whole record is timed here; a short read ends the run before
        // it is counted.
        double start = threadCpuMs();
        size_t got = 0;
        while (got < bytes) {
            const ssize_t n = ::recv(receiver, image.data() + got, bytes - got, 0);
            if (n <= 0)
                break;
            got += size_t(n); // waiting in recv costs no CPU time of the thread
        }
        if (got < bytes)
            break;
        receiveMs += threadCpuMs() - start;
        start = threadCpuMs();
        // Alternates between two names, i = 3 giving floor1.jpg. Removing the file before opening
        // it makes each write go to a new file, since open is given no O_TRUNC.
        const std::string name = "floor" + std::to_string(i % 2) + ".jpg";
        ::unlink(name.c_str());
        const int file = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const bool ok = file >= 0 && ::write(file, image.data(), bytes) == ssize_t(bytes);
        if (file >= 0)
            ::close(file);
        writeMs += threadCpuMs() - start;
        // Only successful writes count, and both means are divided by this count.
        stored += ok;
    }
    // The sender thread is joined before its socket is closed, so it never writes to a closed
    // descriptor.
    camera.join();
    ::close(sender);
    ::close(receiver);
    ::unlink("floor0.jpg");
    ::unlink("floor1.jpg");
    if (stored == 0)
        return 1;
    std::printf("write %ld %.3f %.3f\n", stored, receiveMs / double(stored),
                writeMs / double(stored));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The mode and the exact argument count both pick the action; anything else prints the usage
    // and returns 2.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "state" && argc == 5)
        return writeState(argv[2], argv[3], std::atoi(argv[4]));
    if (mode == "decode" && argc == 4)
        return decodeFloor(std::atoi(argv[2]), std::atof(argv[3]));
    if (mode == "write" && argc == 5)
        return writeFloor(size_t(std::atol(argv[2])), std::atoi(argv[3]), std::atof(argv[4]));
    std::fprintf(stderr, "usage: torvex_livecost_floor state FILE RESOLUTION QUALITY | decode PORT "
                         "SECONDS | write BYTES PER_SECOND SECONDS\n");
    return 2;
}
