#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/HLog.h"
#include "support/ScratchDir.h"

namespace {

class LogEnvironment final : public testing::Environment {
public:
    void SetUp() override
    {
        m_folder = std::make_unique<testsupport::ScratchDir>("torvex-config");
        // Commands run again and again within a second here, and every line of each is
        // looked at: no folding of repeated lines.
        m_log = std::make_unique<HLog>(m_folder->path(), HLog::FILE_CAP_BYTES, 0);
        // The first line opens the hourly file; opening it later would look like a leak.
        LOGF(LOG_MSG, "device command tests\n");
        takeLoggedLines();
    }

    void TearDown() override
    {
        m_log.reset();
        m_folder.reset();
    }

private:
    std::unique_ptr<testsupport::ScratchDir> m_folder;
    std::unique_ptr<HLog> m_log;
};

std::string stripLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

void installLogEnvironment()
{
    testing::AddGlobalTestEnvironment(new LogEnvironment);
}

std::vector<LoggedLine> takeLoggedLines()
{
    std::vector<LoggedLine> lines;
    HLog* log = g_log.load();
    if (!log)
        return lines;
    for (int32_t index = log->acquireRead(); index >= 0; index = log->acquireRead()) {
        const auto* entry = static_cast<const LogEntry*>(log->slotBuffer(index));
        // The logger ends every text in CR LF; a dump that itself ends in a line feed keeps it.
        std::string text = entry->text;
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
            text.resize(text.size() - 2);
        lines.push_back({entry->level, entry->location, text});
        log->releaseRead(index);
    }
    return lines;
}

std::vector<LoggedLine> commandLines(const std::vector<LoggedLine>& lines)
{
    std::vector<LoggedLine> own;
    for (const LoggedLine& line : lines) {
        if (line.location.rfind("CameraCommands at ", 0) == 0)
            own.push_back(line);
    }
    return own;
}

bool anyLine(const std::vector<LoggedLine>& lines, int level, const std::string& text)
{
    for (const LoggedLine& line : lines) {
        if (line.level == level && line.text.find(stripLineEnd(text)) != std::string::npos)
            return true;
    }
    return false;
}

int openDescriptorCount()
{
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return -1;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(folder);
    return count - 1; // the descriptor of the listing itself
}

int socketsToPort(uint16_t port)
{
    std::set<std::string> inodes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    int count = 0;
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line); // header
    while (std::getline(table, line)) {
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        const size_t colon = remote.find(':');
        if (colon == std::string::npos)
            continue;
        const unsigned long remotePort = std::strtoul(remote.c_str() + colon + 1, nullptr, 16);
        if (remotePort == port && inodes.count(inode))
            ++count;
    }
    return count;
}
