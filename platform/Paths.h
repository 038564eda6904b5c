#pragma once

// File-system paths of the process.

#include <string>

namespace platform {

// The directory holding the running executable, without a trailing separator.
std::string executableDir();

// True when anything exists at path.
bool pathExists(const std::string& path);

// True when path names an existing directory.
bool directoryExists(const std::string& path);

// Creates one directory level; true when it exists afterwards.
bool createDirectory(const std::string& path);

// Creates the directory and any missing parents; true when it exists afterwards.
bool createDirectories(const std::string& path);

// True when path is a directory this process may create files in.
bool isWritableDirectory(const std::string& path);

// The user's state folder: $XDG_STATE_HOME when set to an absolute path, otherwise
// $HOME/.local/state (empty when neither is known).
std::string xdgStateHome();
// The user's data folder: $XDG_DATA_HOME, otherwise $HOME/.local/share, by the same rules.
std::string xdgDataHome();

} // namespace platform
