#pragma once

// Scratch folders for tests: made fresh under the system's temporary folder, removed with
// everything in them when the object ends.

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

class ScratchDir final {
public:
    // The folder is named <prefix>-XXXXXX; throws std::system_error when it cannot be made, so
    // the test fails there instead of writing into a folder nobody made.
    explicit ScratchDir(std::string_view prefix = "torvex");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(std::string_view name) const;

private:
    std::string m_path;
};

// A scratch folder that is the process's working directory while the object exists (for code
// that writes relative to it); the previous working directory comes back first.
class ScratchWorkingDir final {
public:
    explicit ScratchWorkingDir(std::string_view prefix = "torvex");
    ~ScratchWorkingDir();
    ScratchWorkingDir(const ScratchWorkingDir&) = delete;
    ScratchWorkingDir& operator=(const ScratchWorkingDir&) = delete;

    const std::string& path() const { return m_dir.path(); }
    std::string file(std::string_view name) const { return m_dir.file(name); }

private:
    std::filesystem::path m_previous;
    ScratchDir m_dir;
};

} // namespace testsupport
