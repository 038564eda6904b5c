/*
 * Converts between dotted IPv4 text and the four-field address control.
 */
#include "config/dialogs/AddressText.h"

#include <cstdio>

#include "platform/ui/Ipv4AddressEdit.h"

uint32_t addressFromText(std::string_view text)
{
    uint32_t address = 0;
    size_t position = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (position >= text.size() || text[position] != '.')
                return ADDRESS_NONE;
            ++position;
        }
        uint32_t value = 0;
        size_t digits = 0;
        // The digits < 4 cap still lets a fourth digit in, so over-long parts are rejected, and it
        // keeps value small enough not to overflow.
        while (position < text.size() && text[position] >= '0' && text[position] <= '9' &&
               digits < 4) {
            value = value * 10 + static_cast<uint32_t>(text[position] - '0');
            ++position;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return ADDRESS_NONE;
        address = (address << 8) | value;
    }
    return position == text.size() ? address : ADDRESS_NONE;
}

void showAddress(Ipv4AddressEdit& control, std::string_view text)
{
    control.setAddress(addressFromText(text));
}

std::string addressText(const Ipv4AddressEdit& control)
{
    const auto bytes = control.fields();
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}
