/*
 * Maps one control request to its acknowledgement without touching sockets. The request's shape is
 * checked first, then its method is looked up in a fixed catalogue. A known method then reads from
 * or writes to the shared ControlStore, or is reported as an order. The FaultSet is read on every
 * call, so a fault switched on between requests applies to the next one. The caller gets the ack
 * together with the changed key and the trigger and reboot flags, and carries out those effects
 * itself.
 */
#include "sim/ControlHandler.h"

#include <array>

#include "sim/JsonRead.h"

namespace camsim {

namespace {

// Each get/set pair shares one body key; findMethod returns pointers into this array, which live
// as long as the program.
constexpr std::array<MethodInfo, 16> CATALOGUE = {{
    {"trigger", "trigger_info", MethodKind::Order},
    {"reboot", nullptr, MethodKind::Order},
    {"get_configure_network", "network_cfg", MethodKind::Get},
    {"set_configure_network", "network_cfg", MethodKind::Set},
    {"get_configure_exposure", "exposure_cfg", MethodKind::Get},
    {"set_configure_exposure", "exposure_cfg", MethodKind::Set},
    {"get_configure_upload", "upload_cfg", MethodKind::Get},
    {"set_configure_upload", "upload_cfg", MethodKind::Set},
    {"get_configure_siteinfo", "siteinfo", MethodKind::Get},
    {"set_configure_siteinfo", "siteinfo", MethodKind::Set},
    {"get_configure_video", "video_cfg", MethodKind::Get},
    {"set_configure_video", "video_cfg", MethodKind::Set},
    {"get_configure_trigger", "trigger_cfg", MethodKind::Get},
    {"set_configure_trigger", "trigger_cfg", MethodKind::Set},
    {"get_configure_tpd", "tpd_cfg", MethodKind::Get},
    {"set_configure_tpd", "tpd_cfg", MethodKind::Set},
}};

// Every ack carries the method, code and message; a get adds its body object afterwards.
Json::Value envelope(const std::string& method, int code, const char* msg)
{
    Json::Value ack;
    ack["method"] = method;
    ack["code"] = code;
    ack["msg"] = msg;
    return ack;
}

} // namespace

// Linear search by exact name; anything outside the catalogue, an empty name included, gives
// nullptr.
const MethodInfo* findMethod(const std::string& method)
{
    for (const MethodInfo& info : CATALOGUE) {
        if (method == info.method)
            return &info;
    }
    return nullptr;
}

ControlHandler::ControlHandler(ControlStore& store, const FaultSet& faults)
    : m_store(store), m_faults(faults)
{
}

ControlOutcome ControlHandler::handle(const Json::Value& request, bool parsed) const
{
    ControlOutcome out;
    // Unparsed text, a non-object or a method that is not text all get code -1; out.method is
    // empty for unparsed text, otherwise whatever stringMember yields with an empty default.
    if (!parsed || !request.isObject() || !member(request, "method").isString()) {
        out.method = parsed ? stringMember(request, "method", "") : "";
        out.ack = envelope(out.method, ACK_BAD_REQUEST,
                           parsed ? "invalid request: no method" : "invalid request: bad json");
        return out;
    }
    out.method = member(request, "method").asString();
    const MethodInfo* info = findMethod(out.method);
    if (!info) {
        out.ack = envelope(out.method, ACK_UNKNOWN_METHOD, "unsupported method");
        return out;
    }

    // A refusing camera does nothing: a set is not stored and an order is not carried out.
    if (m_faults.has(Fault::NonzeroCode)) {
        out.ack = envelope(out.method, ACK_REFUSED, "device busy");
    } else {
        switch (info->kind) {
        case MethodKind::Get:
            out.ack = envelope(out.method, 0, "successed");
            // The body is the store's copy of the object, taken under the store's lock.
            out.ack[info->bodyKey] = m_store.object(info->bodyKey);
            break;
        case MethodKind::Set: {
            const Json::Value& body = member(request, info->bodyKey);
            // The target save sends a "tpd_cfg" that holds only "targets", so detection
            // settings are merged; every other object is replaced whole, as written.
            const bool stored = out.method == "set_configure_tpd"
                                    ? m_store.mergeObject(info->bodyKey, body)
                                    : m_store.replaceObject(info->bodyKey, body);
            // Both store calls refuse a body that is not an object; that gives code -3 and leaves
            // changedKey empty, so the caller saves nothing.
            if (stored) {
                out.changedKey = info->bodyKey;
                out.ack = envelope(out.method, 0, "successed");
            } else {
                out.ack = envelope(out.method, ACK_BAD_BODY, "invalid body");
            }
            break;
        }
        case MethodKind::Order:
            // Only flags are set here; the record queue and the reboot are left to the caller.
            out.trigger = out.method == "trigger";
            out.reboot = out.method == "reboot";
            out.ack = envelope(out.method, 0, "successed");
            break;
        }
    }
    // Runs after the ack is built, refusals included, but bad requests and unknown methods have
    // already returned: "reboot" is answered as "trigger" and every other method as "reboot".
    if (m_faults.has(Fault::AckOtherMethod))
        out.ack["method"] = out.method == "reboot" ? "trigger" : "reboot";
    return out;
}

} // namespace camsim
