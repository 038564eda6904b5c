#pragma once

// The camera's side of the control port: one request object in, one acknowledgement out.
// No sockets here, so every method can be tested directly.

#include <string>

#include <json/json.h>

#include "sim/ControlStore.h"
#include "sim/Faults.h"

namespace camsim {

enum class MethodKind { Get, Set, Order };

struct MethodInfo {
    const char* method;
    const char* bodyKey; // nullptr for "reboot"
    MethodKind kind;
};

// The catalogue: "trigger", "reboot" and get/set of the seven configuration objects.
const MethodInfo* findMethod(const std::string& method);

// Acknowledgement codes besides 0.
enum AckCode : int {
    ACK_BAD_REQUEST = -1,    // not a JSON object, or no "method" text
    ACK_UNKNOWN_METHOD = -2, // a method outside the catalogue
    ACK_BAD_BODY = -3,       // a set without an object under its body key
    ACK_REFUSED = 1          // what the "nonzero-code" fault answers
};

struct ControlOutcome {
    Json::Value ack;
    std::string method;     // the request's method as read ("" when it had none)
    std::string changedKey; // body key of a configuration object that was changed
    bool trigger = false;   // a "trigger" was acknowledged: one record is due
    bool reboot = false;    // a "reboot" was acknowledged
};

class ControlHandler final {
public:
    ControlHandler(ControlStore& store, const FaultSet& faults);

    // request is the parsed request, or null with parsed false for text that did not parse.
    ControlOutcome handle(const Json::Value& request, bool parsed) const;

private:
    ControlStore& m_store;
    const FaultSet& m_faults;
};

} // namespace camsim
