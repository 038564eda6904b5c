#pragma once

// A line at the foot of a settings dialog saying that the camera's values could not be read,
// so the operator does not take empty fields for the camera's settings. The dialog grows by
// the line's height; its controls keep their places.

#include <QString>

class QDialog;
class QLabel;

inline constexpr const char* CAMERA_DOWN_NOTE = "cameraDownNote";

QLabel* addCameraDownNote(QDialog& dialog, const QString& text);
