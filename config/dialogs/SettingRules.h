#pragma once

// What the camera can use, checked before a dialog writes it: each check gives the message
// that names the field and says why, or an empty text when the value may be written. The
// dialogs show the message and keep the focus on the field; nothing is sent.

#include <cstdint>

#include <QString>

// The largest exceptional value the camera takes, in millimetres. Measurements jump by more
// than this only when the target is lost or the camera moved, which the camera reports apart.
inline constexpr float EXCEPTIONAL_VALUE_MAX = 1000.0f;

// Dotted text of a host-order address.
QString addressString(uint32_t address);

// A subnet mask: one or more leading ones, then zeros. Also true for 255.255.255.255.
bool contiguousMask(uint32_t mask);

// The camera's own address, its mask and gateway, each already typed in full.
QString maskProblem(uint32_t mask);
QString addressProblem(uint32_t address, uint32_t mask);
QString gatewayProblem(uint32_t gateway, uint32_t address, uint32_t mask);

// An upload host slot named name ("主机1"). Port only matters for an enabled host.
QString hostAddressProblem(const QString& name, bool enabled, uint32_t address);
QString hostPortProblem(const QString& name, bool enabled, int32_t port);

// The upload platform's service address when the platform is enabled.
QString platformAddressProblem(bool enabled, const QString& serverUri);

// The detection's exceptional value: above 0 up to EXCEPTIONAL_VALUE_MAX.
QString exceptionalValueProblem(float value);
