/*
 * Checks UTF-8 one sequence at a time with sequenceLength, which copyUtf8 and sanitizeUtf8 both
 * use to pass whole sequences through and to turn each bad byte into '?'. utf8CutLength moves a
 * byte count back to a character boundary, and formatInto uses it when vsnprintf had to cut its
 * output.
 */
#include "runtime/Text.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Length of the well-formed UTF-8 sequence at text[0], or 0 when it is not one (stray
// continuation byte, overlong form, surrogate, beyond U+10FFFF, or cut short).
size_t sequenceLength(const unsigned char* text, size_t available)
{
    unsigned char lead = text[0];
    if (lead < 0x80)
        return 1;
    size_t length;
    // The tighter range for some lead bytes is what rejects the special cases: E0 80 80 fails
    // because 80 is below A0.
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (available < length)
        return 0;
    if (text[1] < low || text[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

} // namespace

size_t copyUtf8(char* buffer, size_t size, std::string_view text)
{
    if (!buffer || size == 0)
        return 0;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    size_t limit = size - 1;
    size_t read = 0, stored = 0;
    while (read < text.size()) {
        size_t length = sequenceLength(in + read, text.size() - read);
        if (length == 0) {
            // Each bad byte becomes one '?' and reading resumes at the next byte, so a lone C3 at
            // the end yields '?'.
            if (stored + 1 > limit)
                break;
            buffer[stored++] = '?';
            ++read;
            continue;
        }
        // A sequence that does not fit whole ends the copy: with size 3, "a" followed by a
        // two-byte é stores only "a" and returns 1.
        if (stored + length > limit)
            break;
        std::memcpy(buffer + stored, in + read, length);
        stored += length;
        read += length;
    }
    buffer[stored] = '\0';
    return stored;
}

std::string sanitizeUtf8(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    size_t read = 0;
    while (read < text.size()) {
        size_t length = sequenceLength(in + read, text.size() - read);
        if (length == 0) {
            result.push_back('?');
            ++read;
        } else {
            result.append(text.data() + read, length);
            read += length;
        }
    }
    return result;
}

size_t utf8CutLength(const char* text, size_t length)
{
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    // Step back over at most three continuation bytes to the start of the last character.
    size_t start = length;
    // The bound of four keeps a long run of stray continuation bytes from walking back through the
    // whole text.
    while (start > 0 && length - start < 4 && (in[start - 1] & 0xC0) == 0x80)
        --start;
    // Nothing but continuation bytes, or no bytes at all: there is no lead byte to judge, so the
    // length is kept.
    if (start == 0)
        return length;
    unsigned char lead = in[start - 1];
    size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    size_t have = length - (start - 1);
    // For "ab" followed by E2 82 and length 4, start stops at 3 and the lead E2 needs 3 bytes but
    // has 2, so 2 is returned and the cut falls before E2.
    return have < needed ? start - 1 : length;
}

size_t formatInto(char* buffer, size_t size, const char* format, ...)
{
    if (!buffer || size == 0)
        return 0;
    va_list arguments;
    va_start(arguments, format);
    int wanted = std::vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    // An encoding error from vsnprintf leaves the buffer as an empty string.
    if (wanted < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // vsnprintf returns the length it wanted; at size or more, the output was cut at size - 1
    // bytes and may end inside a character, so the cut is moved back: size 4 and wanted 10 give 3,
    // then fewer if byte 3 breaks a character.
    size_t stored = size_t(wanted) < size ? size_t(wanted) : size - 1;
    if (size_t(wanted) >= size) {
        stored = utf8CutLength(buffer, stored);
        buffer[stored] = '\0';
    }
    return stored;
}
