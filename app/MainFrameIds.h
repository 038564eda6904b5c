#pragma once

// Menu command identifiers of the main window. The numbers are the system's own: the chart's
// context menu uses 2001 and up, and tests and scripts address menu items by these numbers.

inline constexpr int CMD_CONNECT = 1001;
inline constexpr int CMD_DISCONNECT = 1002;
inline constexpr int CMD_EXIT = 1003;
inline constexpr int CMD_VIEW_VIDEO = 1020;
inline constexpr int CMD_VIEW_CHART = 1021;
inline constexpr int CMD_CHART_CURVE = 1022;
inline constexpr int CMD_CHART_HISTOGRAM = 1023;
inline constexpr int CMD_EXPOSURE = 1041;
inline constexpr int CMD_TRIGGER = 1042;
inline constexpr int CMD_AUTO_TRIGGER = 1043;
inline constexpr int CMD_VIDEO_TRIGGER = 1044;
inline constexpr int CMD_NETWORK = 1045;
inline constexpr int CMD_UPLOAD = 1046;
inline constexpr int CMD_REBOOT = 1047;
inline constexpr int CMD_DETECTION = 1048;
inline constexpr int CMD_TARGET_ADD = 1060;
inline constexpr int CMD_TARGET_DELETE = 1061;
inline constexpr int CMD_TARGET_SAVE = 1062;
inline constexpr int CMD_ALARM_LIMITS = 1063;
inline constexpr int CMD_ALARM_LIST = 1064;
inline constexpr int CMD_EXPORT_CSV = 1070;
inline constexpr int CMD_HISTORY_CHART = 1071;
inline constexpr int CMD_REPORT = 1072;
inline constexpr int CMD_ABOUT = 2000;

// The interval that the automatic capture item switches on, in seconds.
inline constexpr int AUTO_TRIGGER_INTERVAL_S = 30;
