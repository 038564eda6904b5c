/*
 * Helpers that let a test act as a client or server of the simulator: an owning socket wrapper,
 * connect and send helpers, a PacketStream that feeds received bytes to a camsim::PacketReader and
 * hands out whole packets one at a time, a loopback Listener, and a libjpeg probe that decodes a
 * whole image. Every wait turns a deadline into a poll timeout through msLeft, so a silent peer
 * makes a call return empty instead of blocking the test. PacketStream keeps reader state between
 * calls, so all of one connection's packets must go through the same stream until reset.
 */
#include "SimTestClient.h"

#include <chrono>
#include <csetjmp>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <jpeglib.h>

#include "sim/JsonRead.h"
#include "sim/Packets.h"

namespace simtest {

Socket::~Socket()
{
    close();
}

// The self-check keeps a self-move from closing the descriptor it would then keep.
Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void Socket::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Setting -1 even when nothing was open makes a second close, or the destructor after close,
    // do nothing.
    m_fd = -1;
}

Socket connectTo(uint16_t port, const char* host, int receiveBuffer)
{
    Socket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Set before connect so the smaller buffer applies from the start of the connection.
    if (receiveBuffer > 0)
        setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, host, &remote.sin_addr);
    // On failure an invalid Socket comes back and s closes the descriptor as it goes.
    if (connect(s.fd(), reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0)
        return Socket();
    return s;
}

bool sendAll(const Socket& s, const std::vector<uint8_t>& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a peer that already closed fail with an error instead of
        // raising SIGPIPE, which would end the test process.
        const ssize_t n = send(s.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool sendJson(const Socket& s, const Json::Value& json)
{
    return sendAll(s, camsim::buildPacket(json, nullptr, 0));
}

namespace {

// One receive of at most 64 KiB within timeoutMs: > 0 bytes, 0 closed, -1 timeout or error.
long receiveWithin(int fd, uint8_t* buffer, size_t size, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    // Timeout and poll error both give -1, so callers cannot tell them apart.
    if (poll(&p, 1, timeoutMs) <= 0)
        return -1;
    const ssize_t n = recv(fd, buffer, size, 0);
    return n < 0 ? -1 : static_cast<long>(n);
}

int msLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // A passed deadline becomes 0, which makes poll return at once rather than wait forever as a
    // negative timeout would.
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

void PacketStream::reset()
{
    m_reader.reset();
    m_ready.clear();
    m_closed = false;
    m_bytes = 0;
    m_first.clear();
}

std::optional<camsim::ReceivedPacket> PacketStream::next(const Socket& s, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<uint8_t> buffer(65536);
    // Stops reading once a packet is ready; other packets from the same bytes wait in m_ready for
    // later calls.
    while (m_ready.empty() && !m_closed) {
        // Each pass polls only for the time left, so the whole call waits at most timeoutMs
        // however many partial reads it takes.
        const long n = receiveWithin(s.fd(), buffer.data(), buffer.size(), msLeft(deadline));
        // Once closed the stream never reads again, but packets already in m_ready are still
        // handed out.
        if (n == 0)
            m_closed = true;
        if (n <= 0)
            break;
        // Keeps only the connection's first 64 bytes: with 60 stored and n = 100, just 4 more are
        // copied.
        if (m_first.size() < 64)
            m_first.insert(m_first.end(), buffer.begin(),
                           buffer.begin() +
                               std::min<long>(n, 64 - static_cast<long>(m_first.size())));
        m_bytes += static_cast<size_t>(n);
        m_reader.feed(buffer.data(), static_cast<size_t>(n), m_ready);
    }
    if (m_ready.empty())
        return std::nullopt;
    camsim::ReceivedPacket packet = std::move(m_ready.front());
    // Taking from the front keeps packets in arrival order.
    m_ready.erase(m_ready.begin());
    return packet;
}

Json::Value PacketStream::nextJson(const Socket& s, int timeoutMs, std::vector<uint8_t>* payload)
{
    auto packet = next(s, timeoutMs);
    // No packet in time, or a closed connection, gives a null Json::Value, the same as a packet
    // whose JSON does not parse.
    if (!packet)
        return Json::Value();
    if (payload)
        *payload = std::move(packet->payload);
    return parse(packet->json);
}

bool readUntilClosed(const Socket& s, int timeoutMs, std::vector<uint8_t>& bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        const int left = msLeft(deadline);
        // Checked before each poll so a peer that keeps sending cannot stretch the wait past the
        // deadline.
        if (left == 0)
            return false;
        const long n = receiveWithin(s.fd(), buffer.data(), buffer.size(), left);
        if (n == 0)
            return true;
        // A receive error is retried until the deadline rather than ending the read.
        if (n > 0)
            bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
    }
}

Listener::Listener() : m_socket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // With port left 0, bind takes a free port and getsockname then reports which one.
    inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
    bind(m_socket.fd(), reinterpret_cast<sockaddr*>(&local), sizeof local);
    listen(m_socket.fd(), 8);
    socklen_t length = sizeof local;
    getsockname(m_socket.fd(), reinterpret_cast<sockaddr*>(&local), &length);
    m_port = ntohs(local.sin_port);
}

Socket Listener::accept(int timeoutMs, std::string* peer)
{
    pollfd p{m_socket.fd(), POLLIN, 0};
    // No connection within timeoutMs gives an invalid Socket.
    if (poll(&p, 1, timeoutMs) <= 0)
        return Socket();
    sockaddr_in remote{};
    socklen_t length = sizeof remote;
    Socket s(accept4(m_socket.fd(), reinterpret_cast<sockaddr*>(&remote), &length, SOCK_CLOEXEC));
    if (peer) {
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &remote.sin_addr, text, sizeof text);
        *peer = text;
    }
    return s;
}

namespace {

// base must be the first member so the err pointer libjpeg holds can be cast back to ProbeErrors
// in probeExit.
struct ProbeErrors {
    jpeg_error_mgr base;
    jmp_buf jump;
};

void probeExit(j_common_ptr info)
{
    // Jumps back to the setjmp in decodeAll instead of letting libjpeg's default handler exit the
    // process.
    longjmp(reinterpret_cast<ProbeErrors*>(info->err)->jump, 1);
}

void probeMessage(j_common_ptr) {}

bool decodeAll(const uint8_t* data, size_t size, JpegInfo* info)
{
    jpeg_decompress_struct cinfo;
    ProbeErrors errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = probeExit;
    errors.base.output_message = probeMessage;
    // Any fatal libjpeg error in the calls below lands here; the decoder is destroyed before
    // failure is reported.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // Taken from the header, so a damaged image can still report its size with decoded false.
    info->width = static_cast<int>(cinfo.image_width);
    info->height = static_cast<int>(cinfo.image_height);
    info->components = cinfo.num_components;
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * cinfo.output_components, 1);
    // Reads every scanline so damage anywhere in the data shows up, not only in the header.
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, row, 1);
    jpeg_finish_decompress(&cinfo);
    // A stream that ended early or hit a marker is padded by libjpeg with a warning; count it
    // as damaged.
    const bool clean = errors.base.num_warnings == 0;
    jpeg_destroy_decompress(&cinfo);
    return clean;
}

} // namespace

JpegInfo probeJpeg(const uint8_t* data, size_t size)
{
    JpegInfo info;
    // An empty buffer is reported as not decoded without calling libjpeg.
    if (size == 0)
        return info;
    info.decoded = decodeAll(data, size, &info);
    return info;
}

Json::Value parse(const std::string& text)
{
    Json::Value value;
    if (!camsim::parseJson(text.data(), text.size(), value))
        return Json::Value();
    return value;
}

} // namespace simtest
