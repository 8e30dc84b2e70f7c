// Options read by a table: what each command line gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "tool_options.h"

namespace {

// Options by a table: what each command line gives.
struct OptionsCase {
    // Becomes part of the test's name through row_name, so it must be unique in the table and hold
    // only letters and digits.
    const char *name;
    // No program name comes first: index 0 is already the first word to read.
    std::vector<const char *> words;
    bool interspersed;
    ToolOptionsOutcome outcome;
    const char *seen;  // the options applied, as NAME=VALUE;...
    // An index into words: the word that stopped the reading, or the one after a "--". A refused
    // value is pointed at itself, not its option.
    int next;          // where reading stopped
    // Each followed by ";". Filled only in the interspersed row; otherwise the operands are left
    // in the words, from next on.
    const char *operands;
    const char *message;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of OptionsCase. A
// failing row is then shown by its name.
void PrintTo(const OptionsCase &c, std::ostream *os)
{
    *os << c.name;
}

// In the first row "--out" takes words 0 and 1 and "--flag" word 2; "prog" at 3 stops the reading,
// so the second "--out" is never applied.
const OptionsCase options_cases[] = {
    {"StopsAtTheFirstOperand",
     {"--out", "x", "--flag", "prog", "--out", "y"},
     false,
     TOOL_OPTIONS_READ,
     "--out=x;--flag;",
     3,
     "",
     ""},
    {"DashesEndTheOptions", {"--flag", "--", "--out", "y"}, false, TOOL_OPTIONS_READ, "--flag;", 2, "", ""},
    {"Help", {"--out", "x", "--help", "--bogus"}, false, TOOL_OPTIONS_HELP, "--out=x;", 2, "", ""},
    {"ValueThatLooksLikeAnOption", {"--out", "-x"}, false, TOOL_OPTIONS_READ, "--out=-x;", 2, "", ""},
    // --help where a value would be is taken as asked: a value forgotten.
    {"HelpAsAValue", {"--flag", "--out", "--help"}, false, TOOL_OPTIONS_HELP, "--flag;", 2, "", ""},
    {"Unknown", {"--flag", "--bogus", "x"}, false, TOOL_OPTIONS_BAD, "--flag;", 1, "", "unknown option --bogus"},
    {"ShortUnknown", {"-o", "x"}, false, TOOL_OPTIONS_BAD, "", 0, "", "unknown option -o"},
    {"NeedsAValue", {"--flag", "--out"}, false, TOOL_OPTIONS_BAD, "--flag;", 1, "", "--out needs a value"},
    {"ValueRefused", {"--out", "bad"}, false, TOOL_OPTIONS_BAD, "--out=bad;", 1, "", "not a good value: bad"},
    {"Interspersed", {"a", "--out", "x", "b", "--", "--c"}, true, TOOL_OPTIONS_READ, "--out=x;", 6, "a;b;--c;", ""},
};

// Carries the row alone; the option table is built inside the test because its handlers capture
// the test's own locals.
class ToolOptions : public testing::TestWithParam<OptionsCase> {};

TEST_P(ToolOptions, ReadByTheTable)
{
    const OptionsCase &c = GetParam();
    std::string seen;
    const std::vector<ToolOption> table = {
        {"--out",
         true,
         [&](const char *value, std::string &message) {
             // Noted before the value is judged, so a refused value still shows in seen, as
             // "--out=bad;" does in the ValueRefused row.
             seen += std::string("--out=") + value + ";";
             if (std::string(value) != "bad") return true;
             message = std::string("not a good value: ") + value;
             return false;
         }},
        {"--flag",
         false,
         [&](const char *value, std::string &) {
             // An option without a value must be handed null; anything else would turn "--flag;"
             // into "--flag=?;" and fail the row.
             seen += std::string("--flag") + (value ? "=?" : "") + ";";
             return true;
         }},
    };
    std::vector<char *> argv;
    // The words are string literals, so the cast holds only while nothing writes through argv.
    for (const char *word : c.words) argv.push_back(const_cast<char *>(word));
    // Ends the array as main's argv ends; the count passed below leaves this null out.
    argv.push_back(nullptr);
    int next = 0;
    std::vector<std::string> operands;
    std::string message;
    ToolOptionsOutcome outcome = tool_read_options(
        static_cast<int>(c.words.size()), argv.data(), next, table, c.interspersed, operands, message);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(next, c.next);
    std::string listed;
    for (const std::string &operand : operands) listed += operand + ";";
    EXPECT_EQ(listed, c.operands);
    EXPECT_EQ(message, c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolOptions, testing::ValuesIn(options_cases), row_name<OptionsCase>);

// Whether a "--" ended the options, and a table's option left among the
// operands, for a command that refuses one there.
TEST(ToolOptionsAmong, TellTheDashesAndAMisplacedOption)
{
    const std::vector<ToolOption> table = {{"--out", true, [](const char *, std::string &) { return true; }}};
    const char *words[] = {"--out", "x", "prog", "-5", "--out", "y", "--", "--help"};
    char **argv = const_cast<char **>(words);
    int next = 0;
    std::vector<std::string> operands;
    std::string message;
    // Starts as true so that the false expected below shows that the call sets it.
    bool dashes = true;
    EXPECT_EQ(tool_read_options(8, argv, next, table, false, operands, message, &dashes), TOOL_OPTIONS_READ);
    EXPECT_EQ(next, 2);
    EXPECT_FALSE(dashes);
    // From word 2 on, "prog" is passed over, and so is "-5", which looks like an option but is not
    // in the table; "--out" at 4 is the first match.
    EXPECT_STREQ(tool_option_among(8, argv, next, table), "--out");
    // From word 5 on, "--help" is found although the table lacks it and a "--" stands before it.
    EXPECT_STREQ(tool_option_among(8, argv, 5, table), "--help");
    // A count of 7 leaves "--help" at index 7 out, and neither "y" nor "--" is a match.
    EXPECT_EQ(tool_option_among(7, argv, 5, table), nullptr);
    // Starts on the "--" itself, which is stepped over: next becomes 7, and "--help" after it is
    // not taken as a request for help.
    next = 6;
    EXPECT_EQ(tool_read_options(8, argv, next, table, false, operands, message, &dashes), TOOL_OPTIONS_READ);
    EXPECT_EQ(next, 7);
    EXPECT_TRUE(dashes);
}

// The options read, in the order given, and the first of them that needs
// what the command lacks named with what it does.
TEST(ToolOptionsNeeding, NameTheFirstGivenThatNeedsWhatIsMissing)
{
    auto any = [](const char *, std::string &) { return true; };
    // The fourth member says what the option does, which the message repeats; "--plain" has none
    // and so needs nothing.
    const std::vector<ToolOption> table = {
        {"--plain", false, any}, {"--side", true, any, "runs beside"}, {"--far", false, any, "goes far"}};
    struct {
        std::vector<const char *> words;
        std::vector<const char *> given;
        const char *message;  // "" when none needs anything
    } cases[] = {
        {{"--plain", "--far", "--side", "x"}, {"--plain", "--far", "--side"}, "--far goes far: it needs --there"},
        // A value that looks like an option is no option given.
        {{"--side", "--far", "x", "--far"}, {"--side"}, "--side runs beside: it needs --there"},
        {{"--plain", "--plain"}, {"--plain", "--plain"}, ""},
        {{"prog", "--far"}, {}, ""},
    };
    for (const auto &c : cases) {
        std::vector<char *> argv;
        for (const char *word : c.words) argv.push_back(const_cast<char *>(word));
        int next = 0;
        std::vector<std::string> operands;
        std::vector<const ToolOption *> given;
        std::string message;
        ASSERT_EQ(
            tool_read_options(
                static_cast<int>(argv.size()), argv.data(), next, table, false, operands, message, nullptr, &given),
            TOOL_OPTIONS_READ);
        // The second vector turns the expected names into strings, so that text is compared and
        // not pointers.
        std::vector<std::string> names, expected(c.given.begin(), c.given.end());
        for (const ToolOption *option : given) names.push_back(option->name);
        EXPECT_EQ(names, expected) << c.words[0];
        // A message is expected exactly when the result is true. In the first row "--far" is named
        // and not "--side", which comes earlier in the table but later on the command line.
        EXPECT_EQ(tool_options_needing(given, "--there", message), *c.message != '\0') << c.message;
        EXPECT_EQ(message, c.message);
    }
}

}  // namespace
