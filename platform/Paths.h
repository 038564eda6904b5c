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

// Opens path for writing without following a symbolic link in its last component and only
// when it is (or becomes) a regular file: a link or a device planted under a name the program
// writes must never redirect the write. truncate empties the file, otherwise writes append.
// Returns the descriptor, or -1 with errno set (ELOOP for a link, EINVAL for a file that is
// not regular).
int openRegularFile(const std::string& path, bool truncate);

} // namespace platform
