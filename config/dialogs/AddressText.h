#pragma once

// The address conversions shared by the network and upload dialogs.

#include <cstdint>
#include <string>
#include <string_view>

class Ipv4AddressEdit;

inline constexpr uint32_t ADDRESS_NONE = 0xFFFFFFFFu;

// A dotted-decimal IPv4 text ("a.b.c.d", each 0 to 255) as a host-order value (a in the most
// significant byte); any other text gives ADDRESS_NONE, shown as 255.255.255.255.
uint32_t addressFromText(std::string_view text);

// Text to control.
void showAddress(Ipv4AddressEdit& control, std::string_view text);
// Control to text: "%d.%d.%d.%d" of the four fields, a blank field counting as 0.
std::string addressText(const Ipv4AddressEdit& control);
