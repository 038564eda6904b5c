// The language of the window: chosen from the locale or --lang, and switched with Qt's own
// texts and the widget-free libraries' texts following.

#include <cstdlib>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>

#include "AppTestSupport.h"
#include "app/CommandLine.h"
#include "platform/UiText.h"
#include "platform/ui/Language.h"

namespace {

// Sets the locale variables for one case and puts back what was there.
class LocaleEnvironment final {
public:
    // Saves, for each of the four variables in NAMES order, whether it was set and its value, then
    // sets it to the given value or unsets it when the value is null. An empty string is set as
    // empty, not unset, and the empty-variable case relies on that.
    LocaleEnvironment(const char* language, const char* all, const char* messages, const char* lang)
    {
        const char* values[] = {language, all, messages, lang};
        for (int i = 0; i < 4; ++i) {
            if (const char* old = std::getenv(NAMES[i]))
                m_saved[i] = old, m_had[i] = true;
            if (values[i])
                setenv(NAMES[i], values[i], 1);
            else
                unsetenv(NAMES[i]);
        }
    }
    // Restores each variable: one that was set before gets its saved value back, and one that was
    // not is unset, so each case starts from what the process had.
    ~LocaleEnvironment()
    {
        for (int i = 0; i < 4; ++i) {
            if (m_had[i])
                setenv(NAMES[i], m_saved[i].c_str(), 1);
            else
                unsetenv(NAMES[i]);
        }
    }
    // Not copyable, so each object restores the variables exactly once.
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

private:
    // Same order as the constructor's parameters. m_saved and m_had are indexed alike, and m_saved
    // means something only where m_had is true.
    static constexpr const char* NAMES[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::string m_saved[4];
    bool m_had[4] = {};
};

// Precedence as the cases trace it: LC_ALL before LC_MESSAGES before LANG, and the first entry of
// LANGUAGE before all of them, unless the locale chosen that way is C, C.UTF-8, POSIX or nothing.
// Only a language part of exactly en gives English; anything else, or nothing, gives Chinese. With
// LC_ALL zh_CN.UTF-8 and LC_MESSAGES en_GB.UTF-8 the answer is Chinese, because LC_ALL is read
// first.
TEST(Language, FollowsTheLocaleAsGettextReadsIt)
{
    constexpr UiLanguage EN = UiLanguage::English;
    constexpr UiLanguage ZH = UiLanguage::Chinese;
    struct Case {
        const char* language;
        const char* all;
        const char* messages;
        const char* lang;
        UiLanguage expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, ZH},
        {nullptr, nullptr, nullptr, "en_US.UTF-8", EN},
        {nullptr, nullptr, nullptr, "en", EN},
        {nullptr, nullptr, nullptr, "zh_CN.UTF-8", ZH},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", ZH},
        {nullptr, nullptr, nullptr, "eng_XX", ZH}, // not the language "en"
        {nullptr, nullptr, nullptr, "C", ZH},
        {nullptr, nullptr, "en_GB.UTF-8", "zh_CN.UTF-8", EN},
        {nullptr, "zh_CN.UTF-8", "en_GB.UTF-8", "en_US.UTF-8", ZH},
        {nullptr, "", "", "en_US.UTF-8", EN}, // empty variables do not count
        {"en_GB:zh_CN", nullptr, nullptr, "zh_CN.UTF-8", EN},
        {"zh_CN:en", nullptr, nullptr, "en_US.UTF-8", ZH},
        {"en", "C", nullptr, nullptr, ZH}, // LANGUAGE is ignored under the C locale
        {"en", "C.UTF-8", nullptr, "en_US.UTF-8", ZH},
        {"en", nullptr, nullptr, "POSIX", ZH},
        {"en", nullptr, nullptr, nullptr, ZH},
    };
    // The environment object lives for one iteration, so its destructor puts the variables back
    // before the next case sets its own.
    for (const Case& c : cases) {
        const LocaleEnvironment environment(c.language, c.all, c.messages, c.lang);
        // Unset variables print as -, so a failing case with a missing variable can be told apart
        // from one with an empty value.
        EXPECT_EQ(languageFromEnvironment(), c.expected)
            << (c.language ? c.language : "-") << " " << (c.all ? c.all : "-") << " "
            << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
    }
}

// Only the exact forms en and zh_CN are accepted. Anything else, the empty string included, stops
// the run with exit status 2 and an error naming --lang. No --lang leaves the language unset, so
// the locale decides.
TEST(Language, CommandLineOverridesTheLocale)
{
    const QString program = QStringLiteral("torvex-client");
    EXPECT_FALSE(parseCommandLine({program}).language);
    EXPECT_EQ(parseCommandLine({program, QStringLiteral("--lang"), QStringLiteral("en")}).language,
              UiLanguage::English);
    EXPECT_EQ(
        parseCommandLine({program, QStringLiteral("--lang"), QStringLiteral("zh_CN")}).language,
        UiLanguage::Chinese);
    for (const char* bad : {"fr", "", "english"}) {
        const CommandLine line =
            parseCommandLine({program, QStringLiteral("--lang"), QString::fromUtf8(bad)});
        EXPECT_FALSE(line.run) << bad;
        EXPECT_EQ(line.exitStatus, 2) << bad;
        EXPECT_NE(line.error.find("--lang"), std::string::npos) << bad;
    }
}

// Qt's buttons, the client's texts and the libraries' texts change together, and back.
TEST(Language, SwitchingChangesEveryKindOfTextAndBack)
{
    apptest::application();
    // A new button box is made on each call, so its Cancel text is read under the language
    // installed at that moment. The last element is a text with no translation, which comes back
    // unchanged in either language.
    const auto shown = [] {
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        return std::tuple{box.button(QDialogButtonBox::Cancel)->text(),
                          QCoreApplication::translate("MainFrameMenus", "退出(&X)"),
                          uiText("AlarmKind", "超限"), uiText("AlarmKind", "not a source text")};
    };
    ASSERT_TRUE(installUiLanguage(UiLanguage::English));
    EXPECT_EQ(currentUiLanguage(), UiLanguage::English);
    EXPECT_EQ(shown(), std::tuple(QStringLiteral("Cancel"), QStringLiteral("E&xit"),
                                  std::string("Over limit"), std::string("not a source text")));
    // The source texts are the Chinese ones, so switching back shows them as written, and the test
    // ends with Chinese installed.
    ASSERT_TRUE(installUiLanguage(UiLanguage::Chinese));
    EXPECT_EQ(shown(), std::tuple(QStringLiteral("取消"), QStringLiteral("退出(&X)"),
                                  std::string("超限"), std::string("not a source text")));
}

} // namespace
