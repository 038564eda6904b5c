#pragma once

// The files a record leaves behind: its JPEG images and, for a packet whose JSON does not
// parse, "temp.json", all in the "record" folder of the data folder (runtime/DataDir.h).
// Names come from the camera, so they are made safe here and no file is ever opened through a
// symbolic link.

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr const char* RECORD_FOLDER = "record";
inline constexpr const char* UNPARSABLE_JSON_FILE = "temp.json";

// The file name of image `index` of a record taken at `time`: every "-", " " and ":" becomes
// ".", any "/", "\" or control character "_"; image 0 keeps the bare name, image k gets "_k"
// before ".jpg". Returns false (name still set, for the log) when the name would be empty
// or only dots. unsafeReplaced (may be null) tells whether a "/", "\" or control character was
// replaced: only then can two different times give the same name.
bool recordImageName(const char* time, uint32_t index, std::string& name,
                     bool* unsafeReplaced = nullptr);

// Creates the "record" folder when it is missing. False when it cannot be made (a reason that
// may pass: the parent is read-only or full).
bool ensureRecordFolder();

enum class StoreResult {
    Stored,      // the bytes are in the file
    Exists,      // the file already has content; left unchanged
    Refused,     // the name is a symbolic link or not a plain file; sending again cannot help
    OpenFailed,  // the file could not be opened for a reason that may pass (disk full,
                 // read-only or missing folder, I/O error, no descriptors left)
    WriteFailed, // writing failed; the file is left empty, so a resend can store it
};

// True for the results after which the camera should keep the record and send it again.
inline bool mayPass(StoreResult result)
{
    return result == StoreResult::OpenFailed || result == StoreResult::WriteFailed;
}

// Writes size bytes into "record/<name>" unless that file already has content.
StoreResult storeRecordFile(const std::string& name, const uint8_t* data, size_t size);

// As storeRecordFile, for a name that another image may share after cleaning: a file of that
// name with other content makes it try "<stem>_1.jpg", "<stem>_2.jpg" and so on; a file with
// the same content is this image sent again (Exists). storedAs is the name used last.
StoreResult storeRecordFileDistinct(const std::string& name, const uint8_t* data, size_t size,
                                    std::string& storedAs);

// Writes size bytes into "record/<name>", replacing what it held. False on failure.
bool replaceRecordFile(const char* name, const void* data, size_t size);
