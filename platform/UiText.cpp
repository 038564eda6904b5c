/*
 * Keeps one process-wide translator in an atomic; uiText calls it, or returns the source text
 * unchanged when none is set.
 */
#include "platform/UiText.h"

#include <atomic>

namespace {

std::atomic<UiTextTranslator> g_translator{nullptr};

} // namespace

void setUiTextTranslator(UiTextTranslator translator)
{
    g_translator.store(translator);
}

std::string uiText(const char* context, const char* source)
{
    const UiTextTranslator translator = g_translator.load();
    return translator ? translator(context, source) : std::string(source);
}
