#pragma once

// The file an export writes: "-" is the standard output; anything else is written to a fresh
// temporary file beside the target (created exclusively, never through a link, under a name
// of its own), synced and renamed into place, so a reader sees the old file or the whole new
// one and a name planted by someone else is never written through. A target that exists and
// is not a regular file (a FIFO, a device, a symbolic link, a folder) is refused.

#include <string>
#include <string_view>

class CsvExportFile final {
public:
    explicit CsvExportFile(std::string target);
    ~CsvExportFile(); // an uncommitted temporary file is removed
    CsvExportFile(const CsvExportFile&) = delete;
    CsvExportFile& operator=(const CsvExportFile&) = delete;

    // False with error() set when the target is refused or no temporary file can be made.
    bool open();
    bool write(std::string_view bytes);
    // Syncs, renames into place and syncs the folder; the standard output is only flushed.
    bool commit();
    // Removes the temporary file; nothing is left behind.
    void discard();

    const std::string& error() const { return m_error; }
    const std::string& temporaryPath() const { return m_temporary; }

private:
    bool fail(const std::string& what, int error);

    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    bool m_toStdout = false;
    std::string m_error;
};

// Why target cannot be an export file ("" when it can: missing, or a regular file). "-" can.
std::string exportTargetRefusal(const std::string& target);
