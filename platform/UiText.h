#pragma once

// Texts for the operator built by the widget-free libraries (status details, alarm kinds, the
// history's state) go through uiText, which the client points at the window framework's
// translation. Without a translator (tests, tools) the source text comes back as it is.
// `scripts/translations` finds the calls: its extraction treats uiText like Qt's translate and
// UI_TEXT_NOOP like QT_TRANSLATE_NOOP.

#include <string>

using UiTextTranslator = std::string (*)(const char* context, const char* source);

// Installed once at start, before any other thread runs; nullptr restores the source texts.
void setUiTextTranslator(UiTextTranslator translator);

std::string uiText(const char* context, const char* source);

// Marks a source text kept as it is (in a table, returned by a widget-free function) and
// translated where it is shown, with uiText and the same context.
#define UI_TEXT_NOOP(context, source) source
