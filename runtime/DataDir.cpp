/*
 * Keeps the data folder in a global guarded by a mutex and joins names onto it.
 */
#include "runtime/DataDir.h"

#include <mutex>

namespace {

std::mutex g_dataDirLock;
std::string g_dataDir = ".";

} // namespace

std::string dataDir()
{
    std::lock_guard<std::mutex> hold(g_dataDirLock);
    return g_dataDir;
}

void setDataDir(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(g_dataDirLock);
    g_dataDir = folder.empty() ? std::string(".") : folder;
    // Trailing slashes are dropped but a lone "/" is kept: "data//" becomes "data", and dataPath
    // then gives "/record" for "/".
    while (g_dataDir.size() > 1 && g_dataDir.back() == '/')
        g_dataDir.pop_back();
}

std::string dataPath(std::string_view name)
{
    const std::string folder = dataDir();
    if (folder == ".")
        return std::string(name);
    std::string path = folder;
    if (path.back() != '/')
        path += '/';
    path += name;
    return path;
}
