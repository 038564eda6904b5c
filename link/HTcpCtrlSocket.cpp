/*
 * Runs request and reply exchanges over the control connection. A request object is written as
 * JSON and packed by envcodec into m_block, then sent. The reply is fed into the same block piece
 * by piece until envcodec_parse reports a whole packet, whose JSON becomes the ack. Connect starts
 * a deadline that the first Transact reuses; every later Transact starts its own, and each one
 * clears it at the end. Call adds CheckAck's check of the reply envelope, and the get and set
 * methods go through readBody and writeBody with entries from the ctrl table.
 */
#include "link/HTcpCtrlSocket.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "envcodec/envcodec.h"
#include "platform/Clock.h"
#include "runtime/HLog.h"
#include "runtime/JsonAccess.h"

namespace {

// Bytes 4 and 8 of a packet: where its JSON starts (after the 20-byte header) and how long it
// is, trailing NUL included.
uint32_t packetField(const uint8_t* packet, size_t offset)
{
    // Little-endian 32-bit read: the bytes 0x10 0x00 0x00 0x00 give 16.
    return uint32_t{packet[offset]} | uint32_t{packet[offset + 1]} << 8 |
           uint32_t{packet[offset + 2]} << 16 | uint32_t{packet[offset + 3]} << 24;
}

} // namespace

// A block below the codec's minimum could not even hold the decoder's bookkeeping.
HTcpCtrlSocket::HTcpCtrlSocket(uint32_t capacity)
    : m_capacity(std::max<uint32_t>(capacity, ENVCODEC_MIN_CAPACITY)), m_block(m_capacity)
{
}

HTcpCtrlSocket::~HTcpCtrlSocket() = default;

bool HTcpCtrlSocket::Connect(const char* host, uint16_t port)
{
    // The clock starts before connecting, so the connect time counts against the first exchange's
    // EXCHANGE_DEADLINE_MS.
    SetDeadline(platform::tickCountMs() + EXCHANGE_DEADLINE_MS);
    m_deadlineFromConnect = true;
    const bool connected = HClientSocket::Connect(host, port);
    // With no connection no exchange follows. Without this reset, the next Transact would skip
    // setting a deadline and run against a stale one.
    if (!connected) {
        ClearDeadline();
        m_deadlineFromConnect = false;
    }
    return connected;
}

bool HTcpCtrlSocket::Transact(const Json::Value& request, Json::Value& ack)
{
    // Held for the whole exchange, so two threads cannot interleave requests and replies on one
    // connection and one block.
    HLockGuard hold(*this);
    bool result = false;
    // Every exchange gets its own deadline, except the first, which started with the connect.
    if (!m_deadlineFromConnect)
        SetDeadline(platform::tickCountMs() + EXCHANGE_DEADLINE_MS);
    m_deadlineFromConnect = false;

    // Requests keep the library's default writer: one tab per level.
    const std::string text = Json::writeString(Json::StreamWriterBuilder(), request);
    const uint32_t length = envcodec_pack(m_block.data(), m_capacity, text.c_str(), nullptr, 0);

    if (Send(m_block.data(), static_cast<int>(length)) > 0) {
        // m_block held the request and now becomes the decoder's buffer, so it is reset to an
        // empty decoder state first.
        envcodec_reset(m_block.data(), m_capacity);
        uint8_t piece[RECEIVE_SIZE];
        int received = 0;
        // A Receive returning 0 or less ends the loop with result false and the connection closed.
        while ((received = Receive(piece)) > 0) {
            // Bytes after the reply in the same piece belong to nothing: one reply per request.
            if (!envcodec_parse(m_block.data(), piece, static_cast<uint32_t>(received), nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr))
                continue;
            // The JSON starts after the header plus the offset stored at byte 4, and its length at
            // byte 8 includes the NUL.
            const uint8_t* packet = envcodec_last_packet(m_block.data());
            const auto* json = reinterpret_cast<const char*>(packet + ENVCODEC_HEADER_SIZE +
                                                             packetField(packet, 4));
            result = json_parse(json, static_cast<int>(packetField(packet, 8)), ack);
            break;
        }
    }

    // Cleared whatever the outcome, so socket calls made outside Transact run without a deadline.
    ClearDeadline();

    char method[64] = {};
    json_get_value_str(request, "method", method, sizeof method);
    if (result)
        LOGF(LOG_DBG, "tcp ctrl: %s, commpleted.\n", method);
    else
        LOGF(LOG_ERR, "tcp ctrl: %s, failed.\n", method);
    return result;
}

// Requires code, msg and method to be readable, then the method to match exactly, then code to be
// 0. Each failure logs the ack in styled form, and a null method is compared as an empty string.
bool HTcpCtrlSocket::CheckAck(const Json::Value& ack, const char* method)
{
    if (method == nullptr)
        method = "";
    int32_t code = 0;
    char msg[1024] = {};
    char ackMethod[128] = {};
    const bool wellFormed = json_get_value_int(ack, "code", code) &&
                            json_get_value_str(ack, "msg", msg, sizeof msg) &&
                            json_get_value_str(ack, "method", ackMethod, sizeof ackMethod);
    if (!wellFormed) {
        LOGF(LOG_ERR, "incorrect ack json format.\n");
        LOGF(LOG_ERR, "ack json:\n%s\n", jsonStyled(ack).c_str());
        return false;
    }
    // An ack naming another method does not answer this request.
    if (std::strcmp(ackMethod, method) != 0) {
        LOGF(LOG_WRN, "expect method: %s, but recv ack method is: %s\n", method, ackMethod);
        LOGF(LOG_WRN, "ack json:\n%s\n", jsonStyled(ack).c_str());
        return false;
    }
    if (code == 0)
        return true;
    LOGF(LOG_ERR, "%s error, code: %d, msg: %s\n", method, code, msg);
    LOGF(LOG_ERR, "ack json:\n%s\n", jsonStyled(ack).c_str());
    return false;
}

bool HTcpCtrlSocket::Call(const CtrlMethod& method, Json::Value& ack)
{
    Json::Value request(Json::objectValue);
    request["method"] = method.name;
    // CheckAck runs only when Transact succeeded.
    return Transact(request, ack) && CheckAck(ack, method.name);
}

bool HTcpCtrlSocket::Call(const CtrlMethod& method, const Json::Value& body, Json::Value& ack)
{
    Json::Value request(Json::objectValue);
    request["method"] = method.name;
    // A method with no bodyKey sends only its name, even when a body is given.
    if (method.bodyKey != nullptr)
        request[method.bodyKey] = body;
    return Transact(request, ack) && CheckAck(ack, method.name);
}

namespace {

// Whether a failed read hands the raw ack to the caller or leaves the caller's value untouched.
enum class FailedRead { HandAck, KeepOut };

// On success out becomes only the value under method.bodyKey, not the whole ack.
bool readBody(HTcpCtrlSocket& channel, const CtrlMethod& method, Json::Value& out,
              FailedRead failed)
{
    Json::Value ack;
    const bool ok = channel.Call(method, ack);
    if (ok)
        out = jsonField(ack, method.bodyKey);
    else if (failed == FailedRead::HandAck)
        out = std::move(ack);
    return ok;
}

bool writeBody(HTcpCtrlSocket& channel, const CtrlMethod& method, const Json::Value& body)
{
    Json::Value ack;
    return channel.Call(method, body, ack);
}

} // namespace

bool HTcpCtrlSocket::get_configure_network(Json::Value& out)
{
    return readBody(*this, ctrl::GET_NETWORK, out, FailedRead::HandAck);
}

bool HTcpCtrlSocket::set_configure_network(const Json::Value& config)
{
    return writeBody(*this, ctrl::SET_NETWORK, config);
}

bool HTcpCtrlSocket::get_configure_exposure(Json::Value& out)
{
    return readBody(*this, ctrl::GET_EXPOSURE, out, FailedRead::HandAck);
}

bool HTcpCtrlSocket::get_configure_upload(Json::Value& out)
{
    return readBody(*this, ctrl::GET_UPLOAD, out, FailedRead::HandAck);
}

bool HTcpCtrlSocket::set_configure_upload(const Json::Value& config)
{
    return writeBody(*this, ctrl::SET_UPLOAD, config);
}

bool HTcpCtrlSocket::get_configure_trigger(Json::Value& out)
{
    return readBody(*this, ctrl::GET_TRIGGER, out, FailedRead::KeepOut);
}

// A failure keeps the caller's previous detection configuration.
bool HTcpCtrlSocket::get_configure_tpd(Json::Value& out)
{
    return readBody(*this, ctrl::GET_TPD, out, FailedRead::KeepOut);
}

bool HTcpCtrlSocket::set_configure_tpd(const Json::Value& config)
{
    return writeBody(*this, ctrl::SET_TPD, config);
}
