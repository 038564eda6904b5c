#include "config/CameraCommands.h"

#include <string>
#include <utility>

#include "config/CommandRun.h"
#include "config/ConfigJson.h"
#include "link/CtrlMethod.h"
#include "link/HTcpCtrlSocket.h"
#include "link/Ports.h"
#include "runtime/CameraContext.h"
#include "runtime/HLog.h"
#include "runtime/JsonAccess.h"
#include "runtime/SourceLocation.h"
#include "runtime/Text.h"

int32_t& g_autoTrigger = defaultCamera().autoTrigger;
int32_t& g_videoTrigger = defaultCamera().videoTrigger;
Json::Value& g_tpdConfig = defaultCamera().tpdConfig;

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

// Logs the styled JSON of value at DBG with format (one %s), at the caller's line.
void logDump(const char* format, const Json::Value& value,
             SourceLocation where = SourceLocation::current())
{
    char text[LOG_TEXT_BYTES];
    formatInto(text, sizeof(text), format, jsonStyled(value).c_str());
    LogPrintf(where.file_name(), where.line(), LOG_DBG, "%s", text);
}

// The reads that hand the caller the whole object, dumped before the success line. The lines
// carry the location of the command that called.
bool readWhole(const char* command, const CtrlMethod& method, const char* dumpFormat,
               Json::Value& out, std::string* localAddress = nullptr,
               SourceLocation where = SourceLocation::current())
{
    CommandRun run(command, method.name);
    Json::Value config;
    if (!run.open(method, config, where)) {
        return false;
    }
    logDump(dumpFormat, config, where);
    run.succeeded(method, where);
    out = std::move(config);
    if (localAddress != nullptr) {
        *localAddress = run.channel().localAddress();
    }
    return true;
}

void setIoTrigger(Json::Value& trigger, int32_t captureCount)
{
    trigger["enable"] = 1;
    trigger["capture_cnt"] = captureCount;
    trigger["capture_interval"] = 100;
    trigger["enable_cst"] = 0;
    trigger["cst_io_level"] = 1;
}

} // namespace

void camera_trigger()
{
    CommandRun run("camera_trigger", ctrl::TRIGGER.name);
    if (!run.connect()) {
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
    run.write(ctrl::TRIGGER, info);
}

void camera_reboot()
{
    CommandRun run("camera_reboot", ctrl::REBOOT.name);
    if (run.connect()) {
        run.write(ctrl::REBOOT, Json::Value());
    }
}

bool camera_get_network(Json::Value& out)
{
    return readWhole("camera_get_network", ctrl::GET_NETWORK, "get_configure_network: %s\n", out);
}

void camera_set_exposure(int32_t autoExp, int32_t shutter, int32_t gain, int32_t brightness,
                         int32_t ircut)
{
    CommandRun run("camera_set_exposure", nullptr);
    Json::Value config;
    if (!run.open(ctrl::GET_EXPOSURE, config)) {
        return;
    }
    logDump("get_configure_exposure： %s\n", config);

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
    Json::Value& powerSync = objectMember(config, "power_sync");
    powerSync["mode"] = "close";
    powerSync["frequency"] = "50HZ";
    powerSync["phase"] = 90;
    logDump("set_configure_exposure： %s\n", config);

    run.write(ctrl::SET_EXPOSURE, config);
}

void camera_get_exposure(int32_t& autoExp, int32_t& shutter, int32_t& gain, int32_t& brightness,
                         int32_t& ircut)
{
    CommandRun run("camera_get_exposure", ctrl::GET_EXPOSURE.name);
    Json::Value config;
    if (!run.open(ctrl::GET_EXPOSURE, config)) {
        return;
    }
    run.succeeded(ctrl::GET_EXPOSURE);
    logDump("get_configure_exposure： %s\n", config);
    autoExp = jsonInt(jsonField(config, "auto_exp"));
    shutter = jsonInt(jsonField(config, "max_shutter"));
    gain = jsonInt(jsonField(config, "max_gain"));
    // The camera keeps brightness unsigned; the dialog's field is a signed 32-bit value.
    brightness = static_cast<int32_t>(jsonUInt(jsonField(config, "brightness")));
    ircut = jsonInt(jsonField(config, "ircut"));
}

bool camera_get_upload(Json::Value& out, std::string* localAddress)
{
    return readWhole("camera_get_upload", ctrl::GET_UPLOAD, "get_configure_upload: %s\n", out,
                     localAddress);
}

bool camera_set_record_host()
{
    CommandRun run("camera_set_record_host", ctrl::SET_UPLOAD.name);
    Json::Value config;
    if (!run.open(ctrl::GET_UPLOAD, config)) {
        return false;
    }
    Json::Value& host = objectElement(config["hosts"], 0);
    host["enable"] = 1;
    // The address the camera can reach this client at is the one its own route chose.
    host["addr"] = run.channel().localAddress();
    host["port"] = static_cast<int>(RECORD_PORT);

    return run.write(ctrl::SET_UPLOAD, config);
}

void camera_set_siteinfo()
{
    CommandRun run("camera_set_siteinfo", ctrl::SET_SITEINFO.name);
    Json::Value site;
    if (!run.open(ctrl::GET_SITEINFO, site)) {
        return;
    }
    site["name"] = SITE_NAME;
    site["number"] = "111111";
    site["device_num"] = "222222";
    site["diretcion_num"] = "out";
    site["longitude"] = SITE_LONGITUDE;
    site["latitude"] = SITE_LATITUDE;
    logDump("set_configure_siteinfo: %s\n", site);

    run.write(ctrl::SET_SITEINFO, site);
}

void camera_get_trigger()
{
    CommandRun run("camera_get_trigger", ctrl::GET_TRIGGER.name);
    Json::Value config;
    if (!run.open(ctrl::GET_TRIGGER, config)) {
        return;
    }
    currentCamera().autoTrigger = jsonInt(jsonField(config, "auto_trigger"));
    currentCamera().videoTrigger = jsonInt(jsonField(jsonField(config, "video_trigger"), "enable"));
    run.succeeded(ctrl::GET_TRIGGER);
}

void camera_set_video()
{
    CommandRun run("camera_set_video", ctrl::SET_VIDEO.name);
    Json::Value config;
    if (!run.open(ctrl::GET_VIDEO, config)) {
        return;
    }
    config["mjpeg_resolution"] = "1/4";
    config["mjpeg_quality"] = 90;

    run.write(ctrl::SET_VIDEO, config);
}

void camera_get_tpd()
{
    CommandRun run("camera_get_tpd", ctrl::GET_TPD.name, HTcpCtrlSocket::TPD_CAPACITY);
    Json::Value config;
    if (!run.open(ctrl::GET_TPD, config)) {
        return;
    }
    currentCamera().tpdConfig = std::move(config);
    run.succeeded(ctrl::GET_TPD);
}

void camera_set_trigger()
{
    // The menu has just toggled these; what goes out is their value when the command began.
    const int32_t videoTrigger = currentCamera().videoTrigger;
    const int32_t autoTrigger = currentCamera().autoTrigger;

    CommandRun run("camera_set_trigger", ctrl::SET_TRIGGER.name);
    Json::Value config;
    if (!run.open(ctrl::GET_TRIGGER, config)) {
        return;
    }
    // Indexing past the end grows the array, so a camera reporting fewer than two I/O
    // triggers gets both written.
    Json::Value& ioTriggers = config["io_triggers"];
    setIoTrigger(objectElement(ioTriggers, 0), 2);
    setIoTrigger(objectElement(ioTriggers, 1), 1);
    objectMember(config, "video_trigger")["enable"] = videoTrigger;
    config["auto_trigger"] = autoTrigger;

    run.write(ctrl::SET_TRIGGER, config);
}

void camera_set_tpd(const Json::Value& tpdConfig)
{
    CommandRun run("camera_set_tpd", ctrl::SET_TPD.name, HTcpCtrlSocket::TPD_CAPACITY);
    if (run.connect()) {
        run.write(ctrl::SET_TPD, tpdConfig);
    }
}
