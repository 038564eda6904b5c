#include "config/CameraCommands.h"

#include <cstring>
#include <string>
#include <utility>

#include "link/HTcpCtrlSocket.h"
#include "link/Ports.h"
#include "runtime/HLog.h"
#include "runtime/JsonAccess.h"
#include "runtime/RunState.h"
#include "runtime/StationState.h"
#include "runtime/Text.h"

int32_t g_autoTrigger = 0;
int32_t g_videoTrigger = 0;
Json::Value g_tpdConfig;

namespace {

// The log text of one entry is at most 4095 bytes. A dump is formatted into such a buffer here,
// cut at a character boundary, so that an overlong one is logged shortened rather than lost.
constexpr size_t LOG_TEXT_BYTES = 4096;

// The fixed identity written on every run cycle. The coordinates are single-precision values
// widened to double, and the camera is sent exactly those doubles: 1.111111044883728 and
// 2.222222328186035 (the float next above the one nearest 2.222222).
constexpr const char* SITE_NAME = "TORVEX";
constexpr double SITE_LONGITUDE = static_cast<double>(1.111111f);
constexpr double SITE_LATITUDE = static_cast<double>(2.2222223f);
static_assert(SITE_LONGITUDE == 1.111111044883728 && SITE_LATITUDE == 2.222222328186035);

// Logs the styled JSON of value at DBG with format (one %s).
void logDump(const char* file, int line, const char* format, const Json::Value& value) {
    char text[LOG_TEXT_BYTES];
    formatInto(text, sizeof(text), format, jsonStyled(value).c_str());
    LogPrintf(file, line, LOG_DBG, "%s", text);
}

// Keeps the caller's line in the location tag.
#define LOG_DUMP(format, value) logDump(__FILE__, __LINE__, (format), (value))

// A member read without a type check. JsonCpp throws when a non-object is indexed, so a holder
// of another kind (or a missing key) reads as null.
const Json::Value& member(const Json::Value& holder, const char* key) {
    static const Json::Value null;
    if (!holder.isObject()) {
        return null;
    }
    const Json::Value* found = holder.find(key, key + std::strlen(key));
    return found ? *found : null;
}

// A read acknowledgement that lacks its body (or carries a non-object there) counts as an
// empty configuration: the write then holds only the command's own keys. The same goes for a
// member the client writes into: whatever the camera sent there that is no object becomes an
// empty one, so the writes below cannot throw.
void makeObject(Json::Value& value) {
    if (!value.isObject()) {
        value = Json::Value(Json::objectValue);
    }
}

Json::Value& objectAt(Json::Value& holder, const char* key) {
    Json::Value& value = holder[key];
    makeObject(value);
    return value;
}

// Keeps a command's outcome for the status bar; the log line is written where it happens.
void noteCommand(const char* command, bool ok, const char* reason = "") {
    stationState().commandDone(command, ok, reason);
}

bool connectCamera(HTcpCtrlSocket& channel) {
    const std::string address = cameraIp();
    return channel.Connect(address.c_str(), CONTROL_PORT);
}

// One exchange for the methods the channel has no builder for.
bool exchange(HTcpCtrlSocket& channel, const Json::Value& request, const char* method) {
    Json::Value ack;
    return channel.Transact(request, ack) && channel.CheckAck(ack, method);
}

bool readBody(HTcpCtrlSocket& channel, const char* method, const char* bodyKey, Json::Value& body) {
    Json::Value request(Json::objectValue);
    request["method"] = method;
    Json::Value ack;
    if (!channel.Transact(request, ack) || !channel.CheckAck(ack, method)) {
        return false;
    }
    body = member(ack, bodyKey);
    makeObject(body);
    return true;
}

bool writeBody(HTcpCtrlSocket& channel, const char* method, const char* bodyKey,
               const Json::Value& body) {
    Json::Value request(Json::objectValue);
    request["method"] = method;
    request[bodyKey] = body;
    return exchange(channel, request, method);
}

void setIoTrigger(Json::Value& trigger, int32_t captureCount) {
    makeObject(trigger);
    trigger["enable"] = 1;
    trigger["capture_cnt"] = captureCount;
    trigger["capture_interval"] = 100;
    trigger["enable_cst"] = 0;
    trigger["cst_io_level"] = 1;
}

} // namespace

void camera_trigger() {
    HTcpCtrlSocket channel;
    if (!connectCamera(channel)) {
        LOGF(LOG_WRN, "connect host failed. trigger failed.\n");
        noteCommand("camera_trigger", false, "无法连接相机");
        return;
    }
    Json::Value info(Json::objectValue);
    info["lane"] = 1;
    info["capture_cnt"] = 1;
    Json::Value& delays = info["capture_delays"];
    delays = Json::Value(Json::arrayValue);
    delays.append(0);
    delays.append(100);
    delays.append(100);
    if (writeBody(channel, "trigger", "trigger_info", info)) {
        LOGF(LOG_MSG, "trigger successed.\n");
        noteCommand("camera_trigger", true);
    } else {
        LOGF(LOG_ERR, "trigger failed.\n");
        noteCommand("camera_trigger", false, "相机未完成 trigger");
    }
}

void camera_reboot() {
    HTcpCtrlSocket channel;
    if (!connectCamera(channel)) {
        LOGF(LOG_WRN, "connect host failed. reboot failed.\n");
        noteCommand("camera_reboot", false, "无法连接相机");
        return;
    }
    Json::Value request(Json::objectValue);
    request["method"] = "reboot";
    if (exchange(channel, request, "reboot")) {
        LOGF(LOG_MSG, "reboot successed.\n");
        noteCommand("camera_reboot", true);
    } else {
        LOGF(LOG_ERR, "reboot failed.\n");
        noteCommand("camera_reboot", false, "相机未完成 reboot");
    }
}

bool camera_get_network(Json::Value& out) {
    HTcpCtrlSocket channel;
    if (!connectCamera(channel)) {
        LOGF(LOG_WRN, "connect host failed. get_configure_network failed.\n");
        noteCommand("camera_get_network", false, "无法连接相机");
        return false;
    }
    Json::Value config;
    if (!channel.get_configure_network(config)) {
        LOGF(LOG_ERR, "get_configure_network failed.\n");
        noteCommand("camera_get_network", false, "相机未完成 get_configure_network");
        return false;
    }
    makeObject(config);
    LOG_DUMP("get_configure_network: %s\n", config);
    LOGF(LOG_MSG, "get_configure_network successed.\n");
    noteCommand("camera_get_network", true);
    out = std::move(config);
    return true;
}

void camera_set_exposure(int32_t autoExp, int32_t shutter, int32_t gain, int32_t brightness,
                         int32_t ircut) {
    HTcpCtrlSocket channel;
    if (!connectCamera(channel)) {
        LOGF(LOG_WRN, "connect host failed.\n");
        noteCommand("camera_set_exposure", false, "无法连接相机");
        return;
    }
    Json::Value config;
    if (!channel.get_configure_exposure(config)) {
        LOGF(LOG_ERR, "get_configure_exposure failed.\n");
        noteCommand("camera_set_exposure", false, "相机未完成 get_configure_exposure");
        return;
    }
    makeObject(config);
    LOG_DUMP("get_configure_exposure： %s\n", config);

    if (autoExp >= 0) {
        config["auto_exp"] = autoExp;
    }
    if (shutter >= SHUTTER_MIN && shutter <= SHUTTER_MAX) {
        config["max_shutter"] = shutter;
    }
    if (gain >= GAIN_MIN && gain <= GAIN_MAX) {
        config["max_gain"] = gain;
    }
    if (brightness >= BRIGHTNESS_MIN && brightness <= BRIGHTNESS_MAX) {
        config["brightness"] = brightness;
    }
    if (ircut >= 0) {
        config["ircut"] = ircut;
    }
    Json::Value& powerSync = objectAt(config, "power_sync");
    powerSync["mode"] = "close";
    powerSync["frequency"] = "50HZ";
    powerSync["phase"] = 90;
    LOG_DUMP("set_configure_exposure： %s\n", config);

    if (writeBody(channel, "set_configure_exposure", "exposure_cfg", config)) {
        LOGF(LOG_MSG, "set_configure_exposure successed.\n");
        noteCommand("camera_set_exposure", true);
    } else {
        LOGF(LOG_ERR, "set_configure_exposure failed.\n");
        noteCommand("camera_set_exposure", false, "相机未完成 set_configure_exposure");
    }
}

void camera_get_exposure(int32_t& autoExp, int32_t& shutter, int32_t& gain, int32_t& brightness,
                         int32_t& ircut) {
    HTcpCtrlSocket channel;
    if (!connectCamera(channel)) {
        LOGF(LOG_WRN, "connect host failed. get_configure_exposure failed.\n");
        noteCommand("camera_get_exposure", false, "无法连接相机");
        return;
    }
    Json::Value config;
    if (!channel.get_configure_exposure(config)) {
        LOGF(LOG_ERR, "get_configure_exposure failed.\n");
        noteCommand("camera_get_exposure", false, "相机未完成 get_configure_exposure");
        return;
    }
    makeObject(config);
    LOGF(LOG_MSG, "get_configure_exposure successed.\n");
    noteCommand("camera_get_exposure", true);
    LOG_DUMP("get_configure_exposure： %s\n", config);
    autoExp = jsonInt(member(config, "auto_exp"));
    shutter = jsonInt(member(config, "max_shutter"));
    gain = jsonInt(member(config, "max_gain"));
    // The camera keeps brightness unsigned; the dialog's field is a signed 32-bit value.
    brightness = static_cast<int32_t>(jsonUInt(member(config, "brightness")));
    ircut = jsonInt(member(config, "ircut"));
}

bool camera_get_upload(Json::Value& out) {
    HTcpCtrlSocket channel;
    if (!connectCamera(channel)) {
        LOGF(LOG_WRN, "connect host failed. get_configure_upload failed.\n");
        noteCommand("camera_get_upload", false, "无法连接相机");
        return false;
    }
    Json::Value config;
    if (!channel.get_configure_upload(config)) {
        LOGF(LOG_ERR, "get_configure_upload failed.\n");
        noteCommand("camera_get_upload", false, "相机未完成 get_configure_upload");
        return false;
    }
    makeObject(config);
    LOG_DUMP("get_configure_upload: %s\n", config);
    LOGF(LOG_MSG, "get_configure_upload successed.\n");
    noteCommand("camera_get_upload", true);
    out = std::move(config);
    return true;
}

bool camera_set_record_host() {
    HTcpCtrlSocket channel;
    if (!connectCamera(channel)) {
        LOGF(LOG_WRN, "connect host failed. set_configure_upload failed.\n");
        noteCommand("camera_set_record_host", false, "无法连接相机");
        return false;
    }
    Json::Value config;
    if (!channel.get_configure_upload(config)) {
        LOGF(LOG_ERR, "get_configure_upload failed.\n");
        noteCommand("camera_set_record_host", false, "相机未完成 get_configure_upload");
        return false;
    }
    makeObject(config);

    Json::Value& hosts = config["hosts"];
    if (!hosts.isArray()) {
        hosts = Json::Value(Json::arrayValue);
    }
    Json::Value& host = hosts[0];
    makeObject(host);
    host["enable"] = 1;
    // The address the camera can reach this client at is the one its own route chose.
    host["addr"] = channel.localAddress();
    host["port"] = static_cast<int>(RECORD_PORT);

    if (!channel.set_configure_upload(config)) {
        LOGF(LOG_ERR, "set_configure_upload failed.\n");
        noteCommand("camera_set_record_host", false, "相机未完成 set_configure_upload");
        return false;
    }
    LOGF(LOG_MSG, "set_configure_upload successed.\n");
    noteCommand("camera_set_record_host", true);
    return true;
}

void camera_set_siteinfo() {
    HTcpCtrlSocket channel;
    if (!connectCamera(channel)) {
        LOGF(LOG_WRN, "connect host failed. set_configure_siteinfo failed.\n");
        noteCommand("camera_set_siteinfo", false, "无法连接相机");
        return;
    }
    Json::Value site;
    if (!readBody(channel, "get_configure_siteinfo", "siteinfo", site)) {
        LOGF(LOG_ERR, "get_configure_siteinfo failed.\n");
        noteCommand("camera_set_siteinfo", false, "相机未完成 get_configure_siteinfo");
        return;
    }
    site["name"] = SITE_NAME;
    site["number"] = "111111";
    site["device_num"] = "222222";
    site["diretcion_num"] = "out";
    site["longitude"] = SITE_LONGITUDE;
    site["latitude"] = SITE_LATITUDE;
    LOG_DUMP("set_configure_siteinfo: %s\n", site);

    if (writeBody(channel, "set_configure_siteinfo", "siteinfo", site)) {
        LOGF(LOG_MSG, "set_configure_siteinfo successed.\n");
        noteCommand("camera_set_siteinfo", true);
    } else {
        LOGF(LOG_ERR, "set_configure_siteinfo failed.\n");
        noteCommand("camera_set_siteinfo", false, "相机未完成 set_configure_siteinfo");
    }
}

void camera_get_trigger() {
    HTcpCtrlSocket channel;
    if (!connectCamera(channel)) {
        LOGF(LOG_WRN, "connect host failed. get_configure_trigger failed.\n");
        noteCommand("camera_get_trigger", false, "无法连接相机");
        return;
    }
    Json::Value config;
    if (!channel.get_configure_trigger(config)) {
        LOGF(LOG_ERR, "get_configure_trigger failed.\n");
        noteCommand("camera_get_trigger", false, "相机未完成 get_configure_trigger");
        return;
    }
    g_autoTrigger = jsonInt(member(config, "auto_trigger"));
    g_videoTrigger = jsonInt(member(member(config, "video_trigger"), "enable"));
    LOGF(LOG_MSG, "get_configure_trigger successed.\n");
    noteCommand("camera_get_trigger", true);
}

void camera_set_video() {
    HTcpCtrlSocket channel;
    if (!connectCamera(channel)) {
        LOGF(LOG_WRN, "connect host failed. set_configure_video failed.\n");
        noteCommand("camera_set_video", false, "无法连接相机");
        return;
    }
    Json::Value config;
    if (!readBody(channel, "get_configure_video", "video_cfg", config)) {
        LOGF(LOG_ERR, "get_configure_video failed.\n");
        noteCommand("camera_set_video", false, "相机未完成 get_configure_video");
        return;
    }
    config["mjpeg_resolution"] = "1/4";
    config["mjpeg_quality"] = 90;

    if (writeBody(channel, "set_configure_video", "video_cfg", config)) {
        LOGF(LOG_MSG, "set_configure_video successed.\n");
        noteCommand("camera_set_video", true);
    } else {
        LOGF(LOG_ERR, "set_configure_video failed.\n");
        noteCommand("camera_set_video", false, "相机未完成 set_configure_video");
    }
}

void camera_get_tpd() {
    HTcpCtrlSocket channel(HTcpCtrlSocket::TPD_CAPACITY);
    if (!connectCamera(channel)) {
        LOGF(LOG_WRN, "connect host failed. get_configure_tpd failed.\n");
        noteCommand("camera_get_tpd", false, "无法连接相机");
        return;
    }
    Json::Value config;
    if (!channel.get_configure_tpd(config)) {
        LOGF(LOG_ERR, "get_configure_tpd failed.\n");
        noteCommand("camera_get_tpd", false, "相机未完成 get_configure_tpd");
        return;
    }
    makeObject(config);
    g_tpdConfig = std::move(config);
    LOGF(LOG_MSG, "get_configure_tpd successed.\n");
    noteCommand("camera_get_tpd", true);
}

void camera_set_trigger() {
    // The menu has just toggled these; what goes out is their value when the command began.
    const int32_t videoTrigger = g_videoTrigger;
    const int32_t autoTrigger = g_autoTrigger;

    HTcpCtrlSocket channel;
    if (!connectCamera(channel)) {
        LOGF(LOG_WRN, "connect host failed. set_configure_trigger failed.\n");
        noteCommand("camera_set_trigger", false, "无法连接相机");
        return;
    }
    Json::Value config;
    if (!channel.get_configure_trigger(config)) {
        LOGF(LOG_ERR, "get_configure_trigger failed.\n");
        noteCommand("camera_set_trigger", false, "相机未完成 get_configure_trigger");
        return;
    }
    makeObject(config);

    Json::Value& ioTriggers = config["io_triggers"];
    if (!ioTriggers.isArray()) {
        ioTriggers = Json::Value(Json::arrayValue);
    }
    // Indexing past the end grows the array, so a camera reporting fewer than two I/O
    // triggers gets both written.
    setIoTrigger(ioTriggers[0], 2);
    setIoTrigger(ioTriggers[1], 1);
    objectAt(config, "video_trigger")["enable"] = videoTrigger;
    config["auto_trigger"] = autoTrigger;

    if (writeBody(channel, "set_configure_trigger", "trigger_cfg", config)) {
        LOGF(LOG_MSG, "set_configure_trigger successed.\n");
        noteCommand("camera_set_trigger", true);
    } else {
        LOGF(LOG_ERR, "set_configure_trigger failed.\n");
        noteCommand("camera_set_trigger", false, "相机未完成 set_configure_trigger");
    }
}

void camera_set_tpd(const Json::Value& tpdConfig) {
    HTcpCtrlSocket channel(HTcpCtrlSocket::TPD_CAPACITY);
    if (!connectCamera(channel)) {
        LOGF(LOG_WRN, "connect host failed. set_configure_tpd failed.\n");
        noteCommand("camera_set_tpd", false, "无法连接相机");
        return;
    }
    if (channel.set_configure_tpd(tpdConfig)) {
        LOGF(LOG_MSG, "set_configure_tpd successed.\n");
        noteCommand("camera_set_tpd", true);
    } else {
        LOGF(LOG_ERR, "set_configure_tpd failed.\n");
        noteCommand("camera_set_tpd", false, "相机未完成 set_configure_tpd");
    }
}
