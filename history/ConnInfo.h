#pragma once

// PostgreSQL connection strings as the operator gives them (the libpq URI form, or key=value
// words). A password may be inside; it never reaches a log line.

#include <string>

// The connection string with any password replaced by "***" (URI user info, "password="
// query parameter or key=value word).
std::string maskPassword(const std::string& conninfo);

// The connection string without its password: the server's identity in the journal, so that
// changing a password does not send everything again.
std::string serverIdentity(const std::string& conninfo);

// True for the forms libpq takes: "postgresql://..." / "postgres://..." or key=value words.
bool looksLikeConnInfo(const std::string& conninfo);
