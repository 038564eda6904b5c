#pragma once

// Text helpers. The system code page is UTF-8, so conversions between the camera's UTF-8 and
// the local code page are the identity, except that a text cut to fit a buffer is cut at a
// character boundary and invalid UTF-8 from outside becomes '?'.

#include <cstddef>
#include <string>
#include <string_view>

// Copies text into buffer (size bytes, always NUL-terminated when size > 0), replacing
// invalid UTF-8 by '?' and cutting at a character boundary. Returns the bytes stored.
size_t copyUtf8(char* buffer, size_t size, std::string_view text);

// The text with invalid UTF-8 sequences replaced by '?'.
std::string sanitizeUtf8(std::string_view text);

// The longest prefix of text[0, length) that does not end inside a multi-byte character.
size_t utf8CutLength(const char* text, size_t length);

// printf into a fixed-size buffer, cut at a character boundary.
size_t formatInto(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
