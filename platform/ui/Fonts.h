#pragma once

// Fonts by the face names the system uses, mapped to faces a Linux desktop has:
// "lucida console" to a monospace face, "宋体" to a CJK face (so Chinese texts render).

#include <QFont>

QFont platformFont(const char* face, int pixelHeight, int weight = 400);

// The 9-point dialog font of the configuration dialogs.
QFont dialogFont();
