#pragma once

// The device commands: every read, change and order the client sends to the camera. Each
// command opens its own control connection to cameraIp(), does one exchange (or a read and a
// write on the same connection), logs its outcome and closes the connection before it returns.
// Configuration changes are read-modify-write: only the command's own keys change, every other
// key the camera sent goes back as it came.

#include <cstdint>
#include <string>

#include <json/json.h>

// Each camera keeps what these read in its CameraContext (runtime/CameraContext.h): the
// auto-capture interval sent as "auto_trigger" (0 = off), "video_trigger"."enable" (0 or 1) and
// the "tpd_cfg" object as last read by camera_get_tpd (null until the first successful read).
// The commands read and fill those of the calling thread's camera; these names are the first
// camera's.
extern int32_t& g_autoTrigger;
extern int32_t& g_videoTrigger;
extern Json::Value& g_tpdConfig;

// Orders.
void camera_trigger();
void camera_reboot();

// Plain reads. On false the out values are not to be used (they are left as they were).
bool camera_get_network(Json::Value& out);
// localAddress, when given, gets this client's end of the connection: the address a host
// slot carrying this client's records holds.
bool camera_get_upload(Json::Value& out, std::string* localAddress = nullptr);
void camera_get_exposure(int32_t& autoExp, int32_t& shutter, int32_t& gain, int32_t& brightness,
                         int32_t& ircut);
void camera_get_trigger(); // fills g_autoTrigger and g_videoTrigger on success
void camera_get_tpd();     // fills g_tpdConfig on success

// The exposure values the camera takes.
inline constexpr int32_t SHUTTER_MIN = 100;
inline constexpr int32_t SHUTTER_MAX = 30000;
inline constexpr int32_t GAIN_MIN = 1;
inline constexpr int32_t GAIN_MAX = 30;
inline constexpr int32_t BRIGHTNESS_MIN = 10;
inline constexpr int32_t BRIGHTNESS_MAX = 180;

// Read-modify-write. An argument outside its range keeps the camera's value: shutter
// 100..30000, gain 1..30, brightness 10..180, auto and ircut >= 0.
void camera_set_exposure(int32_t autoExp, int32_t shutter, int32_t gain, int32_t brightness,
                         int32_t ircut);
// Points upload host 0 at this client's end of the control connection and RECORD_PORT.
// True only when the camera acknowledged the write.
bool camera_set_record_host();
void camera_set_siteinfo();
void camera_set_video();
void camera_set_trigger(); // sends g_autoTrigger and g_videoTrigger

// Sends tpdConfig as "tpd_cfg" unchanged (the target save sends an object holding "targets").
void camera_set_tpd(const Json::Value& tpdConfig);
