#pragma once

// The language of the operator's texts. The sources hold them in Chinese; English comes from
// the translation compiled into the client (":/i18n/torvex_en.qm"). The framework's own texts
// (the buttons of boxes, the file dialog) follow: Qt's zh_CN translation for Chinese, its
// built-in English otherwise.

#include <optional>
#include <string>

enum class UiLanguage { Chinese, English };

// "en", "en_US", "en_GB.UTF-8" → English; "zh_CN", "zh" → Chinese; anything else: none.
std::optional<UiLanguage> parseUiLanguage(const std::string& name);

// The language the environment asks for, looked up as gettext does: LANGUAGE (a colon-separated
// list; its first entry decides) unless the locale is C, C.UTF-8 or POSIX, then LC_ALL,
// LC_MESSAGES, LANG.
// English for en*, Chinese for everything else (an unset locale included).
UiLanguage languageFromEnvironment();

// GUI thread, after the application object exists: replaces the translations installed by an
// earlier call. False when a translation file could not be loaded (the log says which); the
// texts then stay in the source language.
bool installUiLanguage(UiLanguage language);

// The language last installed (Chinese before any call).
UiLanguage currentUiLanguage();
