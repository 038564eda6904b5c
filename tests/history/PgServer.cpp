/*
 * Runs a throwaway PostgreSQL server for the tests by forking the server's own tools, initdb and
 * pg_ctl, from the last pg_ctl folder that glob finds under /usr/lib/postgresql. create comes
 * first: it fills a data folder inside the scratch folder with initdb and then calls start, which
 * launches the server with TCP off and its Unix socket in the scratch folder. stop and the
 * destructor shut the server down only while m_running says it is up. Every tool goes through run,
 * which drops to the unprivileged id when the test runs as root and leaves a message in m_error on
 * any failure.
 */
#include "PgServer.h"

#include <libpq-fe.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <glob.h>

namespace {

// "nobody": the server may not run as root, and a test may.
constexpr uid_t UNPRIVILEGED_ID = 65534;

// Takes the last match in glob's sorted order, or returns an empty string when nothing matches; it
// is called on each use, so the search runs again every time.
std::string binFolder()
{
    glob_t found{};
    std::string folder;
    if (glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
        folder = std::filesystem::path(found.gl_pathv[found.gl_pathc - 1]).parent_path();
    globfree(&found);
    return folder;
}

} // namespace

std::string PgServer::missingBinaries()
{
    // An empty folder fails the check at once rather than testing the path "/initdb".
    if (binFolder().empty() || !std::filesystem::exists(binFolder() + "/initdb"))
        return "PostgreSQL server binaries missing (/usr/lib/postgresql/*/bin; Debian package "
               "\"postgresql\", installed by scripts/setup): server tests skipped";
    return {};
}

PgServer::PgServer() = default;

PgServer::~PgServer()
{
    stop();
}

bool PgServer::run(const std::string& program, const std::vector<std::string>& arguments)
{
    const std::string path = binFolder() + "/" + program;
    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // Checked before fork, so only a child of a root process switches users.
    const bool drop = getuid() == 0;
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first because after setuid the process may no longer change its group;
        // exit 126 (drop failed) and 127 (exec failed) both reach the parent as a nonzero status.
        if (drop && (setgid(UNPRIVILEGED_ID) != 0 || setuid(UNPRIVILEGED_ID) != 0))
            _exit(126);
        // The tools' chatter stays out of the test output; failures go to stderr.
        const int quiet = open("/dev/null", O_WRONLY);
        // Only stdout is replaced; stderr stays, so the tools' error messages still appear.
        if (quiet >= 0)
            dup2(quiet, STDOUT_FILENO);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    // A failed fork, a failed wait, death by a signal and a nonzero exit all count as failure.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        m_error = program + " failed (see " + m_folder.file("server.log") + ")";
        return false;
    }
    return true;
}

bool PgServer::create()
{
    // As root, the folder goes to the unprivileged id so that the dropped initdb can create the
    // data folder inside it.
    if (getuid() == 0 && chown(m_folder.path().c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID) != 0) {
        m_error = "cannot hand the scratch folder to the unprivileged user";
        return false;
    }
    // trust authentication lets any password in; start runs only when initdb succeeded.
    return run("initdb", {"-D", m_folder.file("data"), "-U", "torvex", "--auth=trust", "--no-sync",
                          "-E", "UTF8", "--no-instructions"}) &&
           start();
}

bool PgServer::start()
{
    // No TCP at all: the socket in the scratch folder is the only way in.
    const std::string options =
        "-c listen_addresses='' -c unix_socket_directories='" + m_folder.path() + "' -c fsync=off";
    // -w makes pg_ctl wait up to 60 s until the server accepts connections, so a caller may
    // connect as soon as this returns true.
    m_running = run("pg_ctl", {"-D", m_folder.file("data"), "-l", m_folder.file("server.log"), "-o",
                               options, "-w", "-t", "60", "start"});
    return m_running;
}

bool PgServer::stop()
{
    if (!m_running)
        return true;
    // A failed stop leaves m_running true, so the destructor tries once more.
    m_running = !run("pg_ctl", {"-D", m_folder.file("data"), "-m", "fast", "-w", "stop"});
    return !m_running;
}

std::string PgServer::uri(const std::string& password) const
{
    return "postgresql://torvex" + (password.empty() ? "" : ":" + password) +
           "@/postgres?host=" + m_folder.path();
}

long long PgServer::queryInt(const std::string& sql) const
{
    // Each call opens and closes its own connection; -1 means no connection, a failed query or no
    // rows. A NULL first value reads as an empty string, which atoll turns into 0.
    PGconn* conn = PQconnectdb(uri().c_str());
    long long value = -1;
    if (PQstatus(conn) == CONNECTION_OK) {
        PGresult* result = PQexec(conn, sql.c_str());
        if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0)
            value = std::atoll(PQgetvalue(result, 0, 0));
        PQclear(result);
    }
    PQfinish(conn);
    return value;
}
