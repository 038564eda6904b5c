#pragma once

// The station's data folder: the "record" folder, the measurement database and exports live
// under it. Set once at start (--data-dir), before any worker thread runs; "." by default, so
// a client started without the option keeps its files in the working directory.

#include <string>
#include <string_view>

std::string dataDir();
void setDataDir(const std::string& folder);

// `name` inside the data folder ("record" → "<data>/record"); the bare name for ".".
std::string dataPath(std::string_view name);
