/*
 * Rewrites the password inside a PostgreSQL connection string, either in the URI form or in
 * key=value words, and leaves the rest as given. replacePassword does all the work; maskPassword
 * puts "***" in place of each password, and serverIdentity removes each password together with its
 * lead-in. The URI branch handles a password in the user info and in password= query parameters;
 * the other branch handles password words with optional spaces around "=" and single-quoted
 * values. looksLikeConnInfo tests only the shape of the string.
 */
#include "history/ConnInfo.h"

#include <cctype>

namespace {

bool startsWith(const std::string& text, const char* prefix)
{
    // rfind starting at position 0 can only match at the very start, so this is a prefix test that
    // never scans the rest of the text.
    return text.rfind(prefix, 0) == 0;
}

bool isUri(const std::string& text)
{
    return startsWith(text, "postgresql://") || startsWith(text, "postgres://");
}

// Replaces (or with an empty replacement removes, with its lead-in) every password.
std::string replacePassword(const std::string& conninfo, const std::string& replacement)
{
    std::string text = conninfo;
    if (isUri(text)) {
        // The authority begins after the scheme's "://" and ends at the first "/" or "?", or at
        // the end of the string.
        const size_t authority = text.find("://") + 3;
        size_t end = text.find_first_of("/?", authority);
        if (end == std::string::npos)
            end = text.size();
        const size_t at = text.rfind('@', end);
        if (at != std::string::npos && at >= authority) {
            // The first colon after the scheme separates user from password; a colon after the "@"
            // (a port) is not before at and is left alone.
            const size_t colon = text.find(':', authority);
            if (colon != std::string::npos && colon < at) {
                // An empty replacement starts at the colon, so "u:pw@h" becomes "u@h", while "***"
                // keeps it and gives "u:***@h".
                const size_t from = replacement.empty() ? colon : colon + 1;
                text.replace(from, at - from, replacement);
            }
        }
        // "?password=..." or "&password=..."
        for (size_t key = text.find("password=", authority); key != std::string::npos;
             key = text.find("password=", key + 1)) {
            // A match counts only when it begins a parameter, so a key such as "xpassword=" is
            // skipped.
            if (key == 0 || (text[key - 1] != '?' && text[key - 1] != '&'))
                continue;
            const size_t value = key + 9;
            size_t stop = text.find('&', value);
            if (stop == std::string::npos)
                stop = text.size();
            text.replace(value, stop - value, replacement);
        }
        return text;
    }
    // key=value words: password = value, value possibly in single quotes with \' escapes.
    for (size_t key = text.find("password"); key != std::string::npos;
         key = text.find("password", key + 1)) {
        // The word must start the string or follow whitespace, so "oldpassword=1" is not touched.
        if (key > 0 && !std::isspace(static_cast<unsigned char>(text[key - 1])))
            continue;
        size_t at = key + 8;
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        if (at >= text.size() || text[at] != '=')
            continue;
        ++at;
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        size_t stop = at;
        // In a quoted value a backslash skips the next character, so in password='a\'b' the
        // escaped quote does not end the value and the whole 'a\'b', quotes included, is replaced.
        if (stop < text.size() && text[stop] == '\'') {
            ++stop;
            while (stop < text.size() && text[stop] != '\'')
                stop += text[stop] == '\\' ? 2 : 1;
            // An unterminated quote runs to the end of the string, and the clamp keeps stop inside
            // it.
            stop = std::min(stop + 1, text.size());
        } else {
            while (stop < text.size() && !std::isspace(static_cast<unsigned char>(text[stop])))
                ++stop;
        }
        text.replace(at, stop - at, replacement);
    }
    return text;
}

} // namespace

std::string maskPassword(const std::string& conninfo)
{
    return replacePassword(conninfo, "***");
}

std::string serverIdentity(const std::string& conninfo)
{
    return replacePassword(conninfo, "");
}

// A plain shape test: any "=" anywhere is enough, and nothing is parsed.
bool looksLikeConnInfo(const std::string& conninfo)
{
    return isUri(conninfo) || conninfo.find('=') != std::string::npos;
}
