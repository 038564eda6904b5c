/*
 * Makes a fresh, uniquely named folder with mkdtemp and removes it with all its content on
 * destruction; ScratchWorkingDir also moves the working directory into it and moves it back before
 * the folder is removed.
 */
#include "ScratchDir.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace testsupport {

ScratchDir::ScratchDir(std::string_view prefix)
{
    std::string pattern = (fs::temp_directory_path() / prefix).string() + "-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the real name.
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    m_path = pattern;
}

ScratchDir::~ScratchDir()
{
    // Errors are swallowed because a destructor must not throw.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::string ScratchDir::file(std::string_view name) const
{
    return m_path + "/" + std::string(name);
}

// m_previous is declared before m_dir, so the old directory is saved first and m_dir is removed
// only after the body below restores it.
ScratchWorkingDir::ScratchWorkingDir(std::string_view prefix)
    : m_previous(fs::current_path()), m_dir(prefix)
{
    fs::current_path(m_dir.path());
}

ScratchWorkingDir::~ScratchWorkingDir()
{
    std::error_code ignored;
    fs::current_path(m_previous, ignored);
}

} // namespace testsupport
