#pragma once

#include <cstdint>

inline constexpr uint16_t CONTROL_PORT = 18001; // camera: requests and acknowledgements
inline constexpr uint16_t VIDEO_PORT = 18002;   // camera: live MJPEG frames
inline constexpr uint16_t RECORD_PORT = 17001;  // client: records pushed by the camera
