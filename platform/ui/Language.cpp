/*
 * Holds the interface language in file-scope state and switches it by removing and deleting every
 * translator installed before, then loading the new one. Chinese loads Qt's own zh_CN texts and
 * clears the core text translator; English loads the application's translation from resources and
 * routes core texts through QCoreApplication::translate. languageFromEnvironment reads the locale
 * variables in gettext's order and falls back to Chinese.
 */
#include "platform/ui/Language.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "platform/UiText.h"

namespace {

UiLanguage g_language = UiLanguage::Chinese;
// Owned by the application object; removed and deleted when the language changes.
std::vector<QTranslator*> g_installed;

// Looks the source text up in the installed translators, giving core code a std::string.
std::string translateForCore(const char* context, const char* source)
{
    return QCoreApplication::translate(context, source).toStdString();
}

bool installTranslation(const QString& name, const QString& folder)
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    // A failed load is reported and the translator deleted, so g_installed holds only translators
    // that were actually installed.
    if (!translator->load(name, folder)) {
        std::fprintf(stderr, "translation %s not found in %s\n", name.toLocal8Bit().constData(),
                     folder.toLocal8Bit().constData());
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    g_installed.push_back(translator);
    return true;
}

const char* nonEmptyVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

std::optional<UiLanguage> parseUiLanguage(const std::string& name)
{
    const auto startsWithLanguage = [&name](const char* code) {
        const size_t length = std::strlen(code);
        // The code must end the name or be followed by one of "_.@-": "en" and "en_US.UTF-8"
        // match, "eng" does not.
        return name.compare(0, length, code) == 0 &&
               (name.size() == length || std::strchr("_.@-", name[length]));
    };
    if (startsWithLanguage("en"))
        return UiLanguage::English;
    if (startsWithLanguage("zh"))
        return UiLanguage::Chinese;
    return std::nullopt;
}

UiLanguage languageFromEnvironment()
{
    const char* locale = nullptr;
    // The first non-empty variable of LC_ALL, LC_MESSAGES and LANG wins.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if ((locale = nonEmptyVariable(variable)))
            break;
    const bool plainC = !locale || std::strcmp(locale, "POSIX") == 0 ||
                        std::strcmp(locale, "C") == 0 || std::strncmp(locale, "C.", 2) == 0;
    std::string chosen = locale ? locale : "";
    // gettext ignores LANGUAGE under the C locale (C.UTF-8 included).
    if (const char* list = nonEmptyVariable("LANGUAGE"); list && !plainC) {
        chosen = list;
        // Only the first entry of a colon list counts: "en:zh_CN" gives "en".
        chosen = chosen.substr(0, chosen.find(':'));
    }
    // Anything not recognised as English, including an empty or unset locale, gives Chinese.
    return parseUiLanguage(chosen).value_or(UiLanguage::Chinese) == UiLanguage::English
               ? UiLanguage::English
               : UiLanguage::Chinese;
}

bool installUiLanguage(UiLanguage language)
{
    for (QTranslator* translator : g_installed) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    g_installed.clear();
    // The language is recorded before loading, so currentUiLanguage reports it even when the
    // translation cannot be loaded.
    g_language = language;
    if (language == UiLanguage::Chinese) {
        setUiTextTranslator(nullptr);
        return installTranslation(QStringLiteral("qtbase_zh_CN"),
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    }
    // Qt's own texts are English already.
    setUiTextTranslator(translateForCore);
    return installTranslation(QStringLiteral("torvex_en"), QStringLiteral(":/i18n"));
}

UiLanguage currentUiLanguage()
{
    return g_language;
}
