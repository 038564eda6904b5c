#pragma once

// The files a record leaves behind: its JPEG images and, for a packet whose JSON does not
// parse, "temp.json", all in the "record" folder of the data folder (runtime/DataDir.h).
// Names come from the camera, so they are made safe here and no file is ever opened through a symbolic link.

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr const char* RECORD_FOLDER = "record";
inline constexpr const char* UNPARSABLE_JSON_FILE = "temp.json";

// The file name of image `index` of a record taken at `time`: every "-", " " and ":" becomes
// ".", any "/", "\" or control character "_"; image 0 keeps the bare name, image k gets "_k"
// before ".jpg". Returns false (name still set, for the log) when the name would be empty
// or only dots.
bool recordImageName(const char* time, uint32_t index, std::string& name);

// Creates the "record" folder when it is missing. False when it cannot be made.
bool ensureRecordFolder();

enum class StoreResult {
    Stored,      // the bytes are in the file
    Exists,      // the file already has content; left unchanged
    OpenFailed,  // no such file could be opened (or it is not a plain file)
    WriteFailed, // writing failed; the file is left empty, so a resend can store it
};

// Writes size bytes into "record/<name>" unless that file already has content.
StoreResult storeRecordFile(const std::string& name, const uint8_t* data, size_t size);

// Writes size bytes into "record/<name>", replacing what it held. False on failure.
bool replaceRecordFile(const char* name, const void* data, size_t size);
