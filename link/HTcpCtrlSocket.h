#pragma once

// One control connection to the camera: pack a request, send it, receive one reply packet,
// parse it and check the acknowledgement envelope. Lives for one device command.

#include <cstdint>
#include <vector>

#include <json/json.h>

#include "link/CtrlMethod.h"
#include "link/HClientSocket.h"
#include "link/Ports.h"
#include "runtime/HLock.h"

class HTcpCtrlSocket : public HClientSocket, public HLock {
public:
    static constexpr uint32_t DEFAULT_CAPACITY = 4096;
    static constexpr uint32_t TPD_CAPACITY = 40960; // "tpd_cfg" carries the target list
    // The most one exchange may take, the connect before the first one included, however the
    // camera spreads its bytes.
    static constexpr uint32_t EXCHANGE_DEADLINE_MS = 10000;

    explicit HTcpCtrlSocket(uint32_t capacity = DEFAULT_CAPACITY);
    ~HTcpCtrlSocket() override;

    // Connects with the exchange deadline already running: the connect and the first
    // exchange share it.
    bool Connect(const char* host, uint16_t port);

    // True when a complete reply arrived and its JSON parsed; the contents are not checked.
    bool Transact(const Json::Value& request, Json::Value& ack);
    // True only for a well-formed acknowledgement of method with "code" 0.
    bool CheckAck(const Json::Value& ack, const char* method);

    // One exchange of method: Transact, then CheckAck. The request carries body under the
    // method's key in the second form and nothing besides "method" in the first. ack receives
    // the reply as far as it parsed (null when none arrived).
    bool Call(const CtrlMethod& method, Json::Value& ack);
    bool Call(const CtrlMethod& method, const Json::Value& body, Json::Value& ack);

    // The builders: on a failed network, exposure or upload read out receives the whole ack
    // as far as it parsed; a failed trigger or tpd read leaves out as it was.
    bool get_configure_network(Json::Value& out);
    bool set_configure_network(const Json::Value& config);
    bool get_configure_exposure(Json::Value& out);
    bool get_configure_upload(Json::Value& out);
    bool set_configure_upload(const Json::Value& config);
    bool get_configure_trigger(Json::Value& out);
    bool get_configure_tpd(Json::Value& out);
    bool set_configure_tpd(const Json::Value& config);

    uint32_t capacity() const { return m_capacity; }

private:
    uint32_t m_capacity;
    std::vector<uint8_t> m_block;
    bool m_deadlineFromConnect = false;
};
