#pragma once

// A file that is on disk, whole, before anyone is told it is stored: the bytes go to a
// temporary name in the same folder (created exclusively, never through a link), are synced,
// renamed over the final name, and the folder is synced so that the rename survives a power
// cut too. The final name never shows a part-written file; a crash leaves at most a temporary
// file behind, which removeLeftoverTemporaries clears at the next start.

#include <cstddef>
#include <string>

enum class DurableWrite {
    Written,     // the final name holds the bytes, synced, folder included
    OpenFailed,  // the temporary file could not be created (full, read-only, no rights, ...)
    WriteFailed, // writing, syncing or renaming failed; the temporary file is gone again
};

// Writes size bytes to "<folder>/<name>", replacing whatever the name held (a link or FIFO
// is replaced itself, never followed; a folder is not replaced: WriteFailed). error receives
// the errno of a failure (may be null).
DurableWrite writeFileDurably(const std::string& folder, const std::string& name, const void* data,
                              size_t size, int* error = nullptr);

// Syncs the folder's entries (a rename or a new file in it). False on failure.
bool syncFolder(const std::string& folder);

// True for the names writeFileDurably gives its temporary files.
bool isTemporaryName(const std::string& name);

// Removes the temporary files a crash or a kill left in folder; returns how many.
size_t removeLeftoverTemporaries(const std::string& folder);
