#pragma once

// The camera's control methods and the key each one's body travels under: in the request of a
// set or an order, in the acknowledgement of a get. Every request the client sends on
// CONTROL_PORT is named here and nowhere else.

struct CtrlMethod {
    const char* name;
    const char* bodyKey; // nullptr: the method carries no body
};

namespace ctrl {

inline constexpr CtrlMethod TRIGGER{"trigger", "trigger_info"};
inline constexpr CtrlMethod REBOOT{"reboot", nullptr};
inline constexpr CtrlMethod GET_NETWORK{"get_configure_network", "network_cfg"};
inline constexpr CtrlMethod SET_NETWORK{"set_configure_network", "network_cfg"};
inline constexpr CtrlMethod GET_EXPOSURE{"get_configure_exposure", "exposure_cfg"};
inline constexpr CtrlMethod SET_EXPOSURE{"set_configure_exposure", "exposure_cfg"};
inline constexpr CtrlMethod GET_UPLOAD{"get_configure_upload", "upload_cfg"};
inline constexpr CtrlMethod SET_UPLOAD{"set_configure_upload", "upload_cfg"};
inline constexpr CtrlMethod GET_SITEINFO{"get_configure_siteinfo", "siteinfo"};
inline constexpr CtrlMethod SET_SITEINFO{"set_configure_siteinfo", "siteinfo"};
inline constexpr CtrlMethod GET_VIDEO{"get_configure_video", "video_cfg"};
inline constexpr CtrlMethod SET_VIDEO{"set_configure_video", "video_cfg"};
inline constexpr CtrlMethod GET_TRIGGER{"get_configure_trigger", "trigger_cfg"};
inline constexpr CtrlMethod SET_TRIGGER{"set_configure_trigger", "trigger_cfg"};
inline constexpr CtrlMethod GET_TPD{"get_configure_tpd", "tpd_cfg"};
inline constexpr CtrlMethod SET_TPD{"set_configure_tpd", "tpd_cfg"};

} // namespace ctrl
