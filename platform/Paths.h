#pragma once

// File-system paths of the process.

#include <string>

namespace platform {

// The directory holding the running executable, without a trailing separator.
std::string executableDir();

// True when path names an existing directory.
bool directoryExists(const std::string& path);

// Creates one directory level; true when it exists afterwards.
bool createDirectory(const std::string& path);

} // namespace platform
