/*
 * Stands in for the camera's control port in tests. The constructor binds and listens, then starts
 * a thread that accepts one connection at a time. Each connection's bytes go through an envcodec
 * decoder whose callback collects the JSON texts. Each text is parsed and recorded under the
 * mutex, and the script's reply is packed and sent back. The destructor sets the stop flag, which
 * both loops check every POLL_MS, then joins the thread and closes the listening socket.
 */
#include "ScriptedCamera.h"

#include <cerrno>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "envcodec/envcodec.h"

namespace {

constexpr uint32_t DECODER_BYTES = 256 * 1024;
constexpr int POLL_MS = 50;

// Keeps jsonLen minus one bytes, so the last counted byte is dropped; a zero length gives an empty
// text instead of wrapping round. The binary part of a frame is ignored.
void collect(const char* json, uint32_t jsonLen, const uint8_t*, uint32_t, void* user)
{
    auto* texts = static_cast<std::vector<std::string>*>(user);
    texts->emplace_back(json, jsonLen > 0 ? jsonLen - 1 : 0);
}

bool sendAll(int fd, const uint8_t* data, size_t length)
{
    while (length > 0) {
        // MSG_NOSIGNAL makes a peer that has already closed return an error here instead of
        // raising SIGPIPE, which would end the test process.
        const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // A zero-byte send would never make progress, so it fails like an error.
        if (sent <= 0)
            return false;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

} // namespace

ScriptedCamera::ScriptedCamera(const std::string& address, uint16_t port, Script script)
    : m_script(std::move(script))
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // On any failure m_listenFd stays -1 and no thread starts, so listening() reports false and
    // the destructor has nothing to join or close.
    if (fd < 0)
        return;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    m_listenFd = fd;
    m_thread = std::thread([this] { run(); });
}

ScriptedCamera::~ScriptedCamera()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

Json::Value ScriptedCamera::ack(const std::string& method, int code)
{
    Json::Value reply(Json::objectValue);
    reply["method"] = method;
    reply["code"] = code;
    reply["msg"] = code == 0 ? "successed" : "refused";
    return reply;
}

int ScriptedCamera::requestCount(const std::string& method) const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    int count = 0;
    for (const Json::Value& request : m_requests)
        count += request.isObject() && request.get("method", "").asString() == method;
    return count;
}

Json::Value ScriptedCamera::lastRequest(const std::string& method) const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it) {
        if (it->isObject() && it->get("method", "").asString() == method)
            return *it;
    }
    return Json::Value();
}

void ScriptedCamera::run()
{
    while (!m_stop) {
        pollfd ready{m_listenFd, POLLIN, 0};
        // The timeout lets the loop see m_stop within about 50 ms even when no client connects.
        if (::poll(&ready, 1, POLL_MS) <= 0)
            continue;
        const int connection = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        serve(connection);
        ::close(connection);
    }
}

// One connection at a time: every command opens its own and closes it before the next.
void ScriptedCamera::serve(int fd)
{
    std::vector<uint8_t> decoder(DECODER_BYTES);
    std::vector<std::string> texts;
    envcodec_reset(decoder.data(), DECODER_BYTES);
    envcodec_set_callback(decoder.data(), collect, &texts);
    std::vector<uint8_t> piece(10240);
    // A client that stays open without sending still lets the destructor stop serving within
    // POLL_MS.
    while (!m_stop) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, POLL_MS) <= 0)
            continue;
        const ssize_t received = ::recv(fd, piece.data(), piece.size(), 0);
        if (received <= 0)
            return; // the client closed its end
        // Only the frames that the callback reports during this feed are answered. Texts from
        // earlier chunks were already answered.
        texts.clear();
        envcodec_feed(decoder.data(), piece.data(), static_cast<uint32_t>(received));
        for (const std::string& text : texts) {
            Json::Value request;
            Json::CharReaderBuilder builder;
            std::string errors;
            std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
            reader->parse(text.data(), text.data() + text.size(), &request, &errors);
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                m_requests.push_back(request);
            }
            Json::StreamWriterBuilder writer;
            writer["indentation"] = "";
            // Replies are written without indentation.
            const std::string reply = Json::writeString(writer, m_script(request));
            // The 64 extra bytes leave room beside the reply. Only the length that envcodec_pack
            // returns is sent.
            std::vector<uint8_t> packet(reply.size() + 64);
            const uint32_t length = envcodec_pack(
                packet.data(), static_cast<uint32_t>(packet.size()), reply.c_str(), nullptr, 0);
            if (!sendAll(fd, packet.data(), length))
                return;
        }
    }
}
