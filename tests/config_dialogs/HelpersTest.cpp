// The dialog helpers of the UI layer and the address conversions, table by table.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "config/dialogs/AddressText.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/DigitsValidator.h"
#include "platform/ui/GuiThread.h"
#include "platform/ui/Ipv4AddressEdit.h"
#include "platform/ui/MessageBox.h"

namespace {

// Collects every message box instead of showing it.
class PromptCounter {
public:
    // Installs a hook that records the text of each message box, keeping the hook it replaced.
    PromptCounter()
    {
        m_previous = setMessageBoxHook(
            [this](QWidget*, const QString& text, const QString&) { texts.push_back(text); });
    }
    // Puts the replaced hook back when the counter goes out of scope.
    ~PromptCounter() { setMessageBoxHook(m_previous); }
    std::vector<QString> texts;

private:
    // The hook that was current at construction.
    MessageBoxHook m_previous;
};

// Joins the text of every field with '|', so a blank field shows as an empty slot and a cleared
// edit reads "|||".
QString fieldTexts(const Ipv4AddressEdit& edit)
{
    QStringList fields;
    for (int i = 0; i < Ipv4AddressEdit::FIELD_COUNT; ++i)
        fields << edit.field(i)->text();
    return fields.join(QLatin1Char('|'));
}

} // namespace

TEST(Ipv4AddressEdit, SetsFromHostOrderAndReadsBlankFieldsAsZero)
{
    Ipv4AddressEdit edit;
    EXPECT_TRUE(edit.isBlank());
    EXPECT_EQ(edit.address(), 0u);

    // setAddress takes a host-order value with the most significant byte in the first field. For
    // example, 0xC0A8010A splits into C0, A8, 01 and 0A, shown as 192|168|1|10.
    edit.setAddress(0xC0A8010Au);
    EXPECT_EQ(fieldTexts(edit), QStringLiteral("192|168|1|10"));
    EXPECT_EQ(edit.address(), 0xC0A8010Au);
    EXPECT_FALSE(edit.isBlank());

    // The cleared third field reads as 0, so 0xC0A8010A becomes 0xC0A8000A. With the other fields
    // still filled, the edit is not blank.
    edit.field(2)->clear();
    EXPECT_EQ(edit.address(), 0xC0A8000Au);
    EXPECT_FALSE(edit.isBlank());

    edit.setAddress(0xFFFFFFFFu);
    EXPECT_EQ(fieldTexts(edit), QStringLiteral("255|255|255|255"));

    // clear() empties all four fields, which makes isBlank true again.
    edit.clear();
    EXPECT_TRUE(edit.isBlank());
    EXPECT_EQ(fieldTexts(edit), QStringLiteral("|||"));
}

// A keystroke is refused if it would make the field hold a non-digit, more than three characters
// or a value above 255. The text typed so far stays.
TEST(Ipv4AddressEdit, FieldsRefuseWhatDoesNotFitAByte)
{
    struct Case {
        const char* typed;
        const char* kept;
    };
    // "256" keeps "25" because the final 6 would make 256, and "300" keeps "30". "-1" loses its
    // sign, and "007" shows that leading zeros are kept as typed.
    const Case cases[] = {{"255", "255"},  {"256", "25"}, {"300", "30"}, {"1a2", "12"},
                          {"1234", "123"}, {"-1", "1"},   {"007", "007"}};
    for (const Case& c : cases) {
        Ipv4AddressEdit edit;
        QTest::keyClicks(edit.field(3), QString::fromLatin1(c.typed));
        EXPECT_EQ(edit.field(3)->text(), QString::fromLatin1(c.kept)) << c.typed;
        // Only the last field was typed into, so the address is at most 255 whatever was kept.
        EXPECT_LE(edit.address(), 255u);
    }
}

// addressFromText accepts exactly four dot-separated decimal parts, each 0 to 255, with no spaces,
// signs or empty parts. Everything else gives ADDRESS_NONE.
TEST(AddressText, ParsesOnlyDottedDecimalAddresses)
{
    struct Case {
        const char* text;
        uint32_t address;
    };
    const Case cases[] = {
        {"192.168.1.10", 0xC0A8010Au},     {"0.0.0.0", 0},
        {"255.255.255.255", ADDRESS_NONE}, {"10.0.0.255", 0x0A0000FFu},
        {"1.2.3.256", ADDRESS_NONE},       {"1.2.3", ADDRESS_NONE},
        {"1.2.3.4.5", ADDRESS_NONE},       {"", ADDRESS_NONE},
        {" 1.2.3.4", ADDRESS_NONE},        {"1.2.3.4 ", ADDRESS_NONE},
        {"1..3.4", ADDRESS_NONE},          {"1234.1.1.1", ADDRESS_NONE},
        {"a.b.c.d", ADDRESS_NONE},         {"1.2.3.-4", ADDRESS_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(addressFromText(c.text), c.address) << '"' << c.text << '"';
}

TEST(AddressText, ControlToTextCountsBlankFieldsAsZero)
{
    Ipv4AddressEdit edit;
    EXPECT_EQ(addressText(edit), "0.0.0.0");
    showAddress(edit, "172.16.5.4");
    EXPECT_EQ(addressText(edit), "172.16.5.4");
    edit.field(1)->clear();
    EXPECT_EQ(addressText(edit), "172.0.5.4");
    showAddress(edit, "999.1.1.1");
    EXPECT_EQ(addressText(edit), "255.255.255.255");
}

// parseInteger trims surrounding whitespace including tabs, allows one sign and takes decimal
// digits only. The value must fit int32, so 2147483648, one past INT32_MAX, fails.
TEST(DataExchange, ParsesIntegersAsTheFrameworkDoes)
{
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    const Case cases[] = {
        {"12", true, 12},
        {" \t-7 ", true, -7},
        {"+5", true, 5},
        {"0", true, 0},
        {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"", false, 0},
        {"  ", false, 0},
        {"abc", false, 0},
        {"12a", false, 0},
        {"1 2", false, 0},
        {"2147483648", false, 0},
        {"+-5", false, 0},
        {"1.0", false, 0},
        {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        // 99 is a sentinel: on failure the output must stay untouched.
        int32_t value = 99;
        EXPECT_EQ(parseInteger(QString::fromLatin1(c.text), value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : 99) << '"' << c.text << '"';
    }
}

// parseNumber trims and accepts exponents, a leading dot and a sign. It rejects inf, nan, hex and
// a decimal comma, and a failure again leaves the output at 99.
TEST(DataExchange, ParsesAndFormatsNumbersAsTheFrameworkDoes)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"0.1", true, 0.1}, {" 1e3 ", true, 1000}, {"-.5", true, -0.5}, {"+2", true, 2},
        {"7", true, 7},     {"", false, 0},        {"x", false, 0},     {"1.5x", false, 0},
        {"inf", false, 0},  {"nan", false, 0},     {"0x10", false, 0},  {"1,5", false, 0},
    };
    for (const Case& c : cases) {
        double value = 99;
        EXPECT_EQ(parseNumber(QString::fromLatin1(c.text), value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : 99) << '"' << c.text << '"';
    }

    // formatNumber keeps six significant digits. 1234567 needs seven and switches to exponent form
    // as 1.23457e+06, while 123456 fits. 0.1f prints as 0.1 although the float is not exactly 0.1.
    EXPECT_EQ(formatNumber(0.1f), QStringLiteral("0.1"));
    EXPECT_EQ(formatNumber(0.0f), QStringLiteral("0"));
    EXPECT_EQ(formatNumber(-2.5f), QStringLiteral("-2.5"));
    EXPECT_EQ(formatNumber(1234567.0f), QStringLiteral("1.23457e+06"));
    EXPECT_EQ(formatNumber(123456.0f), QStringLiteral("123456"));
}

TEST(DataExchange, RoundTripsEveryKindOfControl)
{
    QWidget dialog;
    QLineEdit integerEdit(&dialog), numberEdit(&dialog), textEdit(&dialog);
    QCheckBox box(&dialog);
    QComboBox list(&dialog);
    list.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});

    int32_t integer = -42;
    float number = 0.1f;
    QString text = QStringLiteral("张三");
    int32_t checked = 1;
    int32_t index = 2;
    // ToControls writes each variable into its control, and every call here returns true.
    DataExchange show(&dialog, DataExchange::ToControls);
    EXPECT_TRUE(show.integer(&integerEdit, integer));
    EXPECT_TRUE(show.number(&numberEdit, number));
    EXPECT_TRUE(show.text(&textEdit, text));
    EXPECT_TRUE(show.check(&box, checked));
    EXPECT_TRUE(show.listIndex(&list, index));
    EXPECT_EQ(integerEdit.text(), QStringLiteral("-42"));
    EXPECT_EQ(numberEdit.text(), QStringLiteral("0.1"));
    EXPECT_EQ(textEdit.text(), QStringLiteral("张三"));
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(list.currentIndex(), 2);

    // " 17 " tests trimming and gives 17. "2.5e-1" tests exponent form and gives 0.25, which is
    // exact in a float, so EXPECT_EQ on floats holds.
    integerEdit.setText(QStringLiteral(" 17 "));
    numberEdit.setText(QStringLiteral("2.5e-1"));
    textEdit.setText(QString());
    box.setChecked(false);
    // No selection reads back as index -1.
    list.setCurrentIndex(-1);
    DataExchange take(&dialog, DataExchange::FromControls);
    EXPECT_TRUE(take.integer(&integerEdit, integer));
    EXPECT_TRUE(take.number(&numberEdit, number));
    EXPECT_TRUE(take.text(&textEdit, text));
    EXPECT_TRUE(take.check(&box, checked));
    EXPECT_TRUE(take.listIndex(&list, index));
    // ok() stays true because no call failed.
    EXPECT_TRUE(take.ok());
    EXPECT_EQ(integer, 17);
    EXPECT_EQ(number, 0.25f);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(checked, 0);
    EXPECT_EQ(index, -1);
}

TEST(DataExchange, ShowsValuesOutsideAControlAsNoSelection)
{
    QWidget dialog;
    QComboBox list(&dialog);
    QCheckBox box(&dialog);
    list.addItems({QStringLiteral("x"), QStringLiteral("y")});
    struct Case {
        int32_t index;
        int expected;
    };
    // An index past the last item or a negative index selects nothing, shown as currentIndex -1.
    // With two items, 2 is already outside the list.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, -1}, Case{-1, -1}, Case{-5, -1}}) {
        DataExchange show(&dialog, DataExchange::ToControls);
        int32_t index = c.index;
        show.listIndex(&list, index);
        EXPECT_EQ(list.currentIndex(), c.expected) << c.index;
    }
    // Any value other than 0 shows as checked and reads back as 1.
    int32_t flag = 5;
    // 5 shows as checked, and reading it back stores 1, not the original 5.
    DataExchange(&dialog, DataExchange::ToControls).check(&box, flag);
    DataExchange(&dialog, DataExchange::FromControls).check(&box, flag);
    EXPECT_EQ(flag, 1);
}

// Matching is on the start of the item text and ignores case. The empty text matches the first
// item, because every item begins with it.
TEST(DataExchange, ListStringSelectsTheFirstItemBeginningWithTheText)
{
    QWidget dialog;
    QComboBox list(&dialog);
    list.addItems({QStringLiteral("4"), QStringLiteral("8"), QStringLiteral("16"),
                   QStringLiteral("32"), QStringLiteral("Abc")});
    struct Case {
        const char* member;
        int selected;
        const char* readBack;
    };
    // "1" selects "16", the first item that begins with 1, not "4". "160" matches nothing, and
    // reading back with no selection replaces "unchanged" with an empty string.
    const Case cases[] = {{"1", 2, "16"},  {"", 0, "4"},    {"64", -1, ""},  {"3", 3, "32"},
                          {"16", 2, "16"}, {"160", -1, ""}, {"ab", 4, "Abc"}};
    for (const Case& c : cases) {
        QString member = QString::fromLatin1(c.member);
        DataExchange(&dialog, DataExchange::ToControls).listString(&list, member);
        EXPECT_EQ(list.currentIndex(), c.selected) << c.member;
        QString back = QStringLiteral("unchanged");
        DataExchange(&dialog, DataExchange::FromControls).listString(&list, back);
        EXPECT_EQ(back, QString::fromLatin1(c.readBack)) << c.member;
    }
}

// The first failing field prompts once and makes ok() false. Every later call on the same exchange
// returns false without prompting or writing its variable.
TEST(DataExchange, AFieldThatIsNoNumberPromptsOnceAndStopsTheExchange)
{
    struct Case {
        bool integerField;
        const char* prompt;
    };
    for (const Case c : {Case{true, PROMPT_INTEGER}, Case{false, PROMPT_NUMBER}}) {
        PromptCounter prompts;
        QWidget dialog;
        QLineEdit first(&dialog), bad(&dialog), after(&dialog), text(&dialog);
        first.setText(QStringLiteral("1"));
        bad.setText(QStringLiteral("abc"));
        after.setText(QStringLiteral("3"));
        text.setText(QStringLiteral("new"));
        // Distinct starting values let each check prove that its variable was left alone.
        int32_t a = 0, b = 20, d = 30;
        float f = 2.5f;
        QString s = QStringLiteral("old");

        DataExchange take(&dialog, DataExchange::FromControls);
        // A field read before the failure is still written, so a becomes 1.
        EXPECT_TRUE(take.integer(&first, a));
        if (c.integerField)
            EXPECT_FALSE(take.integer(&bad, b));
        else
            EXPECT_FALSE(take.number(&bad, f));
        EXPECT_FALSE(take.integer(&after, d));
        EXPECT_FALSE(take.text(&text, s));
        EXPECT_FALSE(take.ok());

        EXPECT_EQ(a, 1);
        EXPECT_EQ(b, 20);
        EXPECT_EQ(f, 2.5f);
        EXPECT_EQ(d, 30);
        EXPECT_EQ(s, QStringLiteral("old"));
        ASSERT_EQ(prompts.texts.size(), 1u);
        EXPECT_EQ(prompts.texts[0], QString::fromUtf8(c.prompt));
    }
}

// port() trims and needs an integer from 0 to 65535 inclusive. The prompt starts with the given
// name and a colon, and a refused value leaves the variable at 7.
TEST(DataExchange, PortsOutsideZeroTo65535ArePromptedUnderTheFieldName)
{
    struct Case {
        const char* text;
        const char* prompt; // null: taken
        int32_t value;
    };
    const Case cases[] = {
        {"0", nullptr, 0},
        {"65535", nullptr, 65535},
        {" 17001 ", nullptr, 17001},
        {"65536", "端口: 请输入 0 到 65535 之间的整数。", 7},
        {"-1", "端口: 请输入 0 到 65535 之间的整数。", 7},
        {"x", "端口: 请输入一个整数。", 7},
    };
    for (const Case& c : cases) {
        PromptCounter prompts;
        QWidget dialog;
        QLineEdit edit(&dialog);
        edit.setText(QString::fromLatin1(c.text));
        int32_t value = 7;
        const bool taken = DataExchange(&dialog, DataExchange::FromControls)
                               .port(&edit, value, QStringLiteral("端口"));
        EXPECT_EQ(taken, c.prompt == nullptr) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        if (c.prompt)
            EXPECT_EQ(prompts.texts, std::vector<QString>{QString::fromUtf8(c.prompt)}) << c.text;
        else
            EXPECT_TRUE(prompts.texts.empty()) << c.text;
    }
}

// 1e39 parses as a double but is beyond the largest float. It is refused with one prompt, and the
// float keeps 1.0.
TEST(DataExchange, NumbersBeyondTheFloatRangeArePrompted)
{
    PromptCounter prompts;
    QWidget dialog;
    QLineEdit edit(&dialog);
    edit.setText(QStringLiteral("1e39"));
    float value = 1.0f;
    EXPECT_FALSE(DataExchange(&dialog, DataExchange::FromControls).number(&edit, value));
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(prompts.texts.size(), 1u);
}

// setMessageBoxHook returns the hook it replaced, and the hook receives both the text and the
// caption. Setting the old hook back hands out this test's own hook, which is non-empty.
TEST(MessageBox, HookTakesTheBoxAndCanBeRestored)
{
    std::vector<QString> seen;
    MessageBoxHook previous =
        setMessageBoxHook([&](QWidget*, const QString& text, const QString& caption) {
            seen.push_back(caption + QLatin1Char('/') + text);
        });
    showMessageBox(nullptr, QStringLiteral("获取网络参数失败"), QStringLiteral("T"));
    EXPECT_EQ(seen, std::vector<QString>{QStringLiteral("T/获取网络参数失败")});
    MessageBoxHook mine = setMessageBoxHook(previous);
    EXPECT_TRUE(static_cast<bool>(mine));
}

// The validator accepts the empty text and ASCII digits only. Spaces, signs, letters and non-ASCII
// digits are invalid.
TEST(DigitsValidator, AcceptsAsciiDigitsOnly)
{
    DigitsValidator validator;
    struct Case {
        const char* text;
        QValidator::State state;
    };
    const Case cases[] = {{"", QValidator::Acceptable}, {"17001", QValidator::Acceptable},
                          {"12a", QValidator::Invalid}, {"-1", QValidator::Invalid},
                          {" 1", QValidator::Invalid},  {"١٢", QValidator::Invalid}};
    for (const Case& c : cases) {
        QString text = QString::fromUtf8(c.text);
        int position = 0;
        EXPECT_EQ(validator.validate(text, position), c.state) << c.text;
    }
}

// A box shown from a worker thread stops a checked build with the function's name; a release
// build keeps going as before.
TEST(GuiThreadGuard, WorkerThreadEnteringGuiCodeIsStoppedInCheckedBuilds)
{
    // The box is shown from a separate thread, which is joined before the lambda returns.
    const auto fromWorker = [] {
        std::thread([] { showMessageBox(nullptr, "from a worker", "t"); }).join();
    };
#if !defined(NDEBUG) || defined(TORVEX_SANITIZED)
    // The threadsafe style re-runs the test binary for the death check, which suits a child that
    // starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must stop with a message that names showMessageBox.
    EXPECT_DEATH(fromWorker(), "showMessageBox entered off the GUI thread");
#else
    // Without the checks, the hook still runs on the worker thread and records the one box.
    PromptCounter prompts;
    fromWorker();
    ASSERT_EQ(prompts.texts.size(), 1u);
    EXPECT_EQ(prompts.texts[0], "from a worker");
#endif
    // A box shown on the GUI thread reaches the hook in either build.
    PromptCounter onGuiThread;
    showMessageBox(nullptr, "from the GUI thread", "t");
    EXPECT_EQ(onGuiThread.texts.size(), 1u);
}
