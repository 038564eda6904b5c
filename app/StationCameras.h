#pragma once

// The cameras of the station: given on the command line as ADDRESS or NAME=ADDRESS, or kept in
// "cameras.ini" in the data folder (Qt's INI format), which the 相机 menu edits. The command
// line wins over the file for its run. The address is the camera's key (journal, alarms,
// export); the name is what the operator reads and names the camera's record folder.

#include <optional>
#include <string>
#include <vector>

inline constexpr const char* CAMERAS_FILE = "cameras.ini";

struct CameraEntry {
    std::string name; // empty: none given
    std::string address;

    bool operator==(const CameraEntry&) const = default;
};

// "ADDRESS" or "NAME=ADDRESS" (the last "=" splits them; blanks around either are dropped).
// Empty error on success; the address holds 1 to 31 characters.
CameraEntry parseCameraArgument(const std::string& text, std::string& error);

// Empty error when the list may run as one station: no address twice and, with several
// cameras, no two record folders alike.
std::string checkStationCameras(const std::vector<CameraEntry>& cameras);

// The list kept in file (none: empty). Entries that do not parse are logged and left out.
std::vector<CameraEntry> loadStationCameras(const std::string& file);
// Replaces the list kept in file. False (logged) when it could not be written.
bool saveStationCameras(const std::string& file, const std::vector<CameraEntry>& cameras);
