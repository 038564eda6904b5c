#pragma once

// Console text colours. Attributes use the classic console bits (1 blue, 2 green, 4 red,
// 8 intensity); 7 is the default grey. Colours are written as ANSI sequences, and only when the
// standard output is a terminal, so redirected output stays plain text.

namespace platform {

inline constexpr int CONSOLE_DEFAULT = 7;

// The ANSI sequence for an attribute (0 to 15); attribute 7 resets to the terminal default.
const char* ansiColorSequence(int attribute);

// True when the standard output is a terminal (checked once).
bool stdoutIsTerminal();

// Writes the sequence for attribute to stdout when it is a terminal; otherwise does nothing.
void setConsoleColor(int attribute);

} // namespace platform
