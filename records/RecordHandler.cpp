#include "records/RecordHandler.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include <json/json.h>

#include "alarms/AlarmCenter.h"
#include "history/History.h"
#include "link/Replies.h"
#include "platform/Clock.h"
#include "records/RecordFiles.h"
#include "records/RecordViews.h"
#include "runtime/CameraContext.h"
#include "runtime/HLog.h"
#include "runtime/JsonAccess.h"
#include "runtime/RunState.h"
#include "runtime/StationState.h"

namespace {

constexpr int32_t TRGSRC_FOUND = 13;       // boxes and circles found for the targets
constexpr int32_t TRGSRC_MEASUREMENT = 14; // displacements for the view and the chart

// A record never carries more images than this; a peer that lists thousands must not hold the
// record thread (and the camera's further records) for minutes.
constexpr Json::ArrayIndex MAX_IMAGES_PER_RECORD = 64;

void saveUnparsable(const char* json, uint32_t jsonLen)
{
    LOGF(LOG_ERR, "json parse failed. save file to: ");
    if (!ensureRecordFolder())
        return;
    replaceRecordFile(UNPARSABLE_JSON_FILE, json ? json : "", json ? jsonLen : 0);
}

// Hands an image's outcome to the history's queue (never waits for its database).
void noteImage(const Json::Value& record, int32_t trgsrc, const std::string& name, uint32_t bytes,
               ImageOutcome outcome, const char* reason = "")
{
    if (History* history = g_history.load())
        history->addImage(record, cameraIp(), trgsrc, name, bytes, outcome, reason);
    // An image that exists already was written before; only a failure or a store counts.
    if (AlarmCenter* alarms = currentCamera().alarms.load();
        alarms && outcome != ImageOutcome::Existed)
        alarms->imageStored(outcome == ImageOutcome::Stored, cameraIp(),
                            outcome == ImageOutcome::Failed ? name + ": " + reason : "");
}

// The name of image `index` of a record whose "time" gives no file name (missing, empty or only
// dots): the time the record arrived, in the camera's form.
std::string receiptTimeName(const platform::LocalTime& now, uint32_t index)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", now.year, now.month,
                  now.day, now.hour, now.minute, now.second, now.millisecond);
    std::string name;
    recordImageName(text, index, name);
    return name;
}

// Stores the record's images. Returns false when an image could not be stored for a reason
// that may pass (or the cycle ended first): the record is then not acknowledged. When it
// returns true every image that could be stored is on disk, whole and synced.
bool storeImages(const Json::Value& record, int32_t trgsrc, const uint8_t* payload,
                 uint32_t payloadLen)
{
    const Json::Value& images = jsonField(record, "full_images");
    if (!images.isArray())
        return true;
    Json::ArrayIndex count = images.size();
    if (count > MAX_IMAGES_PER_RECORD) {
        LOGF(LOG_WRN, "record lists %u images, only the first %u are stored\n", count,
             MAX_IMAGES_PER_RECORD);
        count = MAX_IMAGES_PER_RECORD;
    }
    bool printed = false;
    bool allKept = true;
    char time[128] = {};
    bool timeRead = false;
    bool usableTime = false;
    platform::LocalTime receivedAt;
    // The names this record's images were stored under: a later image never takes one over.
    std::vector<std::string> used;
    for (Json::ArrayIndex k = 0; k < count; ++k) {
        // The cycle is ending: the images not yet written come again with the resend.
        if (currentCamera().quit.load())
            return false;
        const Json::Value& image = images[k];
        PayloadSpan span;
        const SpanRead read = readPayloadSpan(image, payload, payloadLen, span);
        if (read == SpanRead::Unreadable)
            continue;
        if (read == SpanRead::Outside) {
            noteImage(record, trgsrc, "", span.bytes, ImageOutcome::Failed, "beyond the payload");
            continue;
        }
        const uint32_t offset = span.offset;
        const uint32_t bytes = span.bytes;
        if (!timeRead) {
            timeRead = true;
            usableTime = json_get_value_str(record, "time", time, sizeof time);
            receivedAt = platform::localTimeNow();
        }
        std::string name;
        bool mayCollide = false;
        if (!usableTime || !recordImageName(time, k, name, &mayCollide)) {
            const std::string given = name;
            // Any other record's time may clean to the same name: never take over a file.
            name = receiptTimeName(receivedAt, k);
            mayCollide = true;
            LOGF(LOG_WRN, "record time gives no file name (%s), named after its arrival: %s\n",
                 usableTime ? given.c_str() : "no time", name.c_str());
        }
        if (!printed) {
            // One buffered write keeps the styled record whole beside other threads' output
            // and costs one system call, not one per line.
            std::string styled = jsonStyled(record);
            styled += '\n';
            std::fwrite(styled.data(), 1, styled.size(), stdout);
            printed = true;
        }
        if (!ensureRecordFolder()) {
            LOGF(LOG_ERR, "open failed, save record failed! file name: %s\n", name.c_str());
            stationState().storageFailed("无法保存 " + name);
            noteImage(record, trgsrc, name, bytes, ImageOutcome::Failed, "no record folder");
            allKept = false;
            continue;
        }
        std::string storedAs = name;
        const StoreResult result =
            mayCollide ? storeRecordFileDistinct(name, payload + offset, bytes, used, storedAs)
                       : storeRecordFile(name, payload + offset, bytes, used, storedAs);
        if (result == StoreResult::Stored || result == StoreResult::Exists)
            used.push_back(storedAs);
        switch (result) {
        case StoreResult::Stored:
            LOGF(LOG_MSG, "save record successed. file name: %s\n", storedAs.c_str());
            stationState().imageStored();
            noteImage(record, trgsrc, storedAs, bytes, ImageOutcome::Stored);
            break;
        case StoreResult::Exists:
            LOGF(LOG_WRN, "record is exist! file name: %s\n", storedAs.c_str());
            noteImage(record, trgsrc, storedAs, bytes, ImageOutcome::Existed);
            break;
        case StoreResult::Refused:
        case StoreResult::OpenFailed:
        case StoreResult::WriteFailed:
            if (result == StoreResult::WriteFailed) {
                LOGF(LOG_ERR, "write failed, save record failed! file name: %s\n",
                     storedAs.c_str());
                stationState().storageFailed("写入失败 " + storedAs);
            } else {
                LOGF(LOG_ERR, "open failed, save record failed! file name: %s\n", storedAs.c_str());
                stationState().storageFailed("无法打开文件 " + storedAs);
            }
            noteImage(record, trgsrc, storedAs, bytes, ImageOutcome::Failed,
                      result == StoreResult::WriteFailed ? "write failed" : "open failed");
            allKept = allKept && !mayPass(result);
            break;
        }
    }
    return allKept;
}

} // namespace

void OnRecordPacket(const char* json, uint32_t jsonLen, const uint8_t* payload, uint32_t payloadLen,
                    void* user)
{
    auto* socket = static_cast<std::atomic<int>*>(user);
    Json::Value record;
    if (!json || jsonLen > INT_MAX || !json_parse(json, static_cast<int>(jsonLen), record)) {
        saveUnparsable(json, jsonLen);
        return;
    }

    char method[64];
    if (!json_get_value_str(record, "method", method, sizeof method))
        return;
    const std::string_view kind(method);
    if (kind == "heartbeat") {
        stationState().heartbeatReceived();
        if (AlarmCenter* alarms = currentCamera().alarms.load())
            alarms->heartbeat(cameraIp());
        if (socket)
            SendHeartbeatReply(socket);
        return;
    }
    if (kind != "record") // "sysevent" and anything unknown: no reply
        return;

    const int32_t trgsrc = jsonInt(jsonField(record, "trgsrc"));
    stationState().recordReceived();
    RecordViews* views = g_recordViews.load();
    if (views && trgsrc == TRGSRC_FOUND)
        views->foundTargets(record);
    // The rules first, so the views draw this record's alarms.
    if (AlarmCenter* alarms = currentCamera().alarms.load(); alarms && trgsrc == TRGSRC_MEASUREMENT)
        alarms->measurement(record, cameraIp());
    if (views && trgsrc == TRGSRC_MEASUREMENT)
        views->measurement(record);

    const bool imagesKept = storeImages(record, trgsrc, payload, payloadLen);

    // The last use of the record: the history takes it over instead of copying it. Its rows
    // are kept whatever became of the images; a resend is stored once.
    if (History* history = g_history.load(); history && trgsrc == TRGSRC_MEASUREMENT)
        history->addRecord(std::move(record), cameraIp());

    if (!imagesKept) {
        // The camera keeps only what it has not seen acknowledged; measurement records are
        // never acknowledged, so it has forgotten this one already.
        if (trgsrc == TRGSRC_MEASUREMENT)
            LOGF(LOG_ERR, "measurement record image not stored, the camera does not send "
                          "measurement records again: the image is lost\n");
        else
            LOGF(LOG_WRN, "record not acknowledged, the camera keeps it and sends it again\n");
        return;
    }
    if (trgsrc != TRGSRC_MEASUREMENT && socket)
        SendAckReply(socket, "record");
}
