/*
 * Reads, checks, loads and saves the station's camera list. Each entry in the INI file is rebuilt
 * as text and passed through parseCameraArgument, so entries from the file and from the command
 * line obey the same rules. checkStationCameras then looks at the list as a whole.
 */
#include "app/StationCameras.h"

#include <algorithm>
#include <set>

#include <QSettings>
#include <QString>

#include "records/RecordFiles.h"
#include "runtime/HLog.h"

namespace {

// Matches the 31-character limit named in the error text; the length counts the bytes of the
// std::string, not the characters shown.
constexpr size_t MAX_ADDRESS = 31;
constexpr const char* GROUP = "cameras";

std::string trimmed(const std::string& text)
{
    return QString::fromStdString(text).trimmed().toStdString();
}

} // namespace

CameraEntry parseCameraArgument(const std::string& text, std::string& error)
{
    CameraEntry entry;
    // Splitting at the last '=' lets a name hold '=': "a=b=X" gives the name "a=b" and the address
    // "X".
    const size_t split = text.rfind('=');
    entry.address = trimmed(split == std::string::npos ? text : text.substr(split + 1));
    if (split != std::string::npos)
        entry.name = trimmed(text.substr(0, split));
    // The entry is returned even when parsing fails, so callers must check error. The checks run
    // in order, and only the first that fails is reported: empty address, then length, then empty
    // name.
    error.clear();
    if (entry.address.empty())
        error = "CAMERA '" + text + "' names no address";
    else if (entry.address.size() > MAX_ADDRESS)
        error = "the address of CAMERA '" + text + "' is longer than 31 characters";
    else if (split != std::string::npos && entry.name.empty())
        error = "CAMERA '" + text + "' has an empty name before '='";
    return entry;
}

std::string checkStationCameras(const std::vector<CameraEntry>& cameras)
{
    std::set<std::string> addresses;
    std::set<std::string> folders;
    for (const CameraEntry& camera : cameras) {
        // The duplicate-address test comes first, so a list with both faults reports the address.
        if (!addresses.insert(camera.address).second)
            return "the camera " + camera.address + " is given twice";
        const std::string folder =
            cameraRecordFolder(camera.name.empty() ? camera.address : camera.name);
        // Folder clashes matter only with several cameras; a camera without a name gets its folder
        // from its address.
        if (cameras.size() > 1 && !folders.insert(folder).second)
            return "two cameras would share the record folder " + folder;
    }
    return {};
}

std::vector<CameraEntry> loadStationCameras(const std::string& file)
{
    QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
    std::vector<CameraEntry> cameras;
    // A missing file or group yields a count of 0, hence an empty list.
    const int count = settings.beginReadArray(QLatin1String(GROUP));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const std::string name = settings.value(QStringLiteral("name")).toString().toStdString();
        const std::string address =
            settings.value(QStringLiteral("address")).toString().toStdString();
        std::string error;
        CameraEntry entry =
            parseCameraArgument(name.empty() ? address : name + "=" + address, error);
        if (!error.empty()) {
            // Entries are numbered from 1 in the log, and the ones after a bad entry are still
            // read.
            LOGF(LOG_WRN, "%s: camera %d left out: %s\n", file.c_str(), i + 1, error.c_str());
            continue;
        }
        cameras.push_back(std::move(entry));
    }
    settings.endArray();
    return cameras;
}

bool saveStationCameras(const std::string& file, const std::vector<CameraEntry>& cameras)
{
    QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
    // Without this removal, entries past the new count left from an older, longer list would stay
    // in the file.
    settings.remove(QLatin1String(GROUP));
    settings.beginWriteArray(QLatin1String(GROUP), static_cast<int>(cameras.size()));
    for (size_t i = 0; i < cameras.size(); ++i) {
        settings.setArrayIndex(static_cast<int>(i));
        settings.setValue(QStringLiteral("name"), QString::fromStdString(cameras[i].name));
        settings.setValue(QStringLiteral("address"), QString::fromStdString(cameras[i].address));
    }
    settings.endArray();
    // Flushing first lets status() report whether the write itself succeeded.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        LOGF(LOG_ERR, "%s: the camera list could not be written\n", file.c_str());
        return false;
    }
    return true;
}
