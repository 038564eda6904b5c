#pragma once

// The files a record leaves behind: its JPEG images and, for a packet whose JSON does not
// parse, "temp.json", all in the "record" folder of the data folder (runtime/DataDir.h).
// Names come from the camera, so they are made safe here and no file is ever opened through a
// symbolic link. Every file is written through records/DurableFile.h: when a store reports
// success, the whole file is on disk under its name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* RECORD_FOLDER = "record";
inline constexpr const char* UNPARSABLE_JSON_FILE = "temp.json";

// The file name of image `index` of a record taken at `time`: every "-", " " and ":" becomes
// ".", any "/", "\" or control character "_"; image 0 keeps the bare name, image k gets "_k"
// before ".jpg". Returns false (name still set, for the log) when the name would be empty
// or only dots. unsafeReplaced (may be null) tells whether a "/", "\" or control character was
// replaced: only then can two different times give the same name.
bool recordImageName(const char* time, uint32_t index, std::string& name,
                     bool* unsafeReplaced = nullptr);

// The calling thread's camera's record folder (CameraContext::recordFolder: "record" with one
// camera, "record/<name or address>" with several), as a path inside the data folder.
std::string recordFolderPath();
// The record folder of a camera of several: "record/" and its label cleaned as an image name
// is (recordImageName), so that it never leaves "record" ("." and ".." get a "_" before them).
std::string cameraRecordFolder(const std::string& label);

// Creates the camera's record folder (and "record" above it) when it is missing. False when it
// cannot be made (a reason that may pass: the parent is read-only or full). The first time a folder
// is used in this process the temporary files an earlier run left in it are removed.
bool ensureRecordFolder();

enum class StoreResult {
    Stored,      // the bytes are on disk under storedAs (synced, folder included)
    Exists,      // storedAs already held exactly these bytes; now synced
    Refused,     // no usable name (too long, or every distinct name taken); sending again
                 // cannot help
    OpenFailed,  // the file could not be created for a reason that may pass (disk full,
                 // read-only or missing folder, I/O error, no descriptors left)
    WriteFailed, // writing or syncing failed; no part of the image is left behind
};

// True for the results after which the camera should keep the record and send it again.
inline bool mayPass(StoreResult result)
{
    return result == StoreResult::OpenFailed || result == StoreResult::WriteFailed;
}

// Stores size bytes as "record/<name>", a name that is this image's own. A file there that is
// shorter or holds other bytes is a damaged copy (a crash part-way through writing it) and is
// replaced; a name taken by something that is not a plain file (a link, a FIFO, a folder)
// makes it try "<stem>_1.jpg", "<stem>_2.jpg" and so on. Names in usedByRecord (taken by the
// record's earlier images) are passed over. storedAs is the name used last.
StoreResult storeRecordFile(const std::string& name, const uint8_t* data, size_t size,
                            const std::vector<std::string>& usedByRecord, std::string& storedAs);

// As storeRecordFile, for a name that another image may share (a time that needed cleaning,
// or the receipt time): a file of that name with other content is kept and the next distinct
// name tried; only a file that is the start of these very bytes (this image cut off) is
// replaced.
StoreResult storeRecordFileDistinct(const std::string& name, const uint8_t* data, size_t size,
                                    const std::vector<std::string>& usedByRecord,
                                    std::string& storedAs);

// Writes size bytes into "record/<name>", replacing what it held. False on failure.
bool replaceRecordFile(const char* name, const void* data, size_t size);
