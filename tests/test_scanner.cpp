/* The option scanner: results, arguments and scan position call by call,
 * and the four messages it prints while its error switch is on. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"

namespace {

// A letter followed by a colon takes an argument; a letter without one is plain. So e needs a word
// after it, d and z do not, and x, Q and 5 are not options.
constexpr const char *OPTIONS = "dDe:E:g:G:l:L:mMn:N:o:O:s:S:t:T:zZ";
constexpr int NO_ARG = -1;  /* opt_arg must be null */

/* One call of the scanner: its result, the word opt_arg points to
 * (index into the vector, or NO_ARG) and the position afterwards. */
struct step {
    // The option letter, '?' for an error, or -1 when the options have ended.
    int result;
    // Counted in the full argv with the program name at 0, so the "5" of {"-e", "5"} is word 2.
    int arg_word;
    int index_after;
    // Offset of the next letter within the current word. It is 1, just past the dash, whenever the
    // scan stands at the start of a word.
    int pos_after;
};

// The steps run in order from index 1, position 1, and each starts where the last one left the
// scan. Every list ends with a -1 step; a second -1 checks that asking again at an operand does
// not move the position.
struct scan_case {
    const char *what;
    std::vector<std::string> words;  /* argv[1..] */
    std::vector<step> steps;
    // The messages of all steps joined in call order, one line per error.
    std::string messages;            /* printed while opt_report is 1 */
};

// An error skips only the letter at fault. With "-dEz" "7", d leaves the scan at (1, 2); E wants
// an argument but is not first in its word, so it gives '?' and (1, 3); z ends the word, giving
// (2, 1); and "7" is then an operand, so -1 leaves the index at 2.
const std::vector<scan_case> CASES = {
    {"clustered plain letters, then the next word",
     {"-dm", "-z"},
     {{'d', NO_ARG, 1, 2}, {'m', NO_ARG, 2, 1}, {'z', NO_ARG, 3, 1}, {-1, NO_ARG, 3, 1}},
     ""},
    {"argument in the next word",
     {"-e", "5"},
     {{'e', 2, 3, 1}, {-1, NO_ARG, 3, 1}},
     ""},
    {"attached argument; a further call goes on inside the word",
     {"-e5"},
     {{'?', NO_ARG, 1, 2}, {'?', NO_ARG, 2, 1}, {-1, NO_ARG, 2, 1}},
     "zorvex: option must be followed by white space -- e\nzorvex: illegal option -- 5\n"},
    {"argument letter after another letter",
     {"-de", "5"},
     {{'d', NO_ARG, 1, 2}, {'?', NO_ARG, 2, 1}, {-1, NO_ARG, 2, 1}},
     "zorvex: option must not be clustered -- e\n"},
    {"argument letter after another letter, more letters follow",
     {"-dEz", "7"},
     {{'d', NO_ARG, 1, 2}, {'?', NO_ARG, 1, 3}, {'z', NO_ARG, 2, 1}, {-1, NO_ARG, 2, 1}},
     "zorvex: option must not be clustered -- E\n"},
    {"argument letter is the last word",
     {"-e"},
     {{'?', NO_ARG, 2, 1}, {-1, NO_ARG, 2, 1}},
     "zorvex: option requires an argument -- e\n"},
    {"argument letter alone in the last word",
     {"-d", "-t"},
     {{'d', NO_ARG, 2, 1}, {'?', NO_ARG, 3, 1}, {-1, NO_ARG, 3, 1}},
     "zorvex: option requires an argument -- t\n"},
    {"the argument may begin with a dash",
     {"-e", "-d"},
     {{'e', 2, 3, 1}, {-1, NO_ARG, 3, 1}},
     ""},
    {"the argument may be -- or empty",
     {"-t", "--", "-g", "", "-d"},
     {{'t', 2, 3, 1}, {'g', 4, 5, 1}, {'d', NO_ARG, 6, 1}, {-1, NO_ARG, 6, 1}},
     ""},
    {"unknown letter",
     {"-x"},
     {{'?', NO_ARG, 2, 1}, {-1, NO_ARG, 2, 1}},
     "zorvex: illegal option -- x\n"},
    {"a colon is never a letter",
     {"-:"},
     {{'?', NO_ARG, 2, 1}, {-1, NO_ARG, 2, 1}},
     "zorvex: illegal option -- :\n"},
    {"unknown letter inside a word keeps the scan in the word",
     {"-xd", "-m"},
     {{'?', NO_ARG, 1, 2}, {'d', NO_ARG, 2, 1}, {'m', NO_ARG, 3, 1}, {-1, NO_ARG, 3, 1}},
     "zorvex: illegal option -- x\n"},
    {"unknown letter ending a word moves to the next word",
     {"-dx", "-m"},
     {{'d', NO_ARG, 1, 2}, {'?', NO_ARG, 2, 1}, {'m', NO_ARG, 3, 1}, {-1, NO_ARG, 3, 1}},
     "zorvex: illegal option -- x\n"},
    {"a dash inside a word is an unknown letter",
     {"-d-"},
     {{'d', NO_ARG, 1, 2}, {'?', NO_ARG, 2, 1}, {-1, NO_ARG, 2, 1}},
     "zorvex: illegal option -- -\n"},
    {"a lone dash is the first operand",
     {"-", "-d"},
     {{-1, NO_ARG, 1, 1}, {-1, NO_ARG, 1, 1}},
     ""},
    {"-- is consumed and ends the options",
     {"--", "-d"},
     {{-1, NO_ARG, 2, 1}},
     ""},
    {"-- after options",
     {"-d", "--"},
     {{'d', NO_ARG, 2, 1}, {-1, NO_ARG, 3, 1}},
     ""},
    {"a word without a dash ends the options",
     {"NOAA 15", "-d"},
     {{-1, NO_ARG, 1, 1}, {-1, NO_ARG, 1, 1}},
     ""},
    {"an operand after options",
     {"-d", "-e", "10", "AO-7", "-m"},
     {{'d', NO_ARG, 2, 1}, {'e', 3, 4, 1}, {-1, NO_ARG, 4, 1}},
     ""},
    {"no words at all",
     {},
     {{-1, NO_ARG, 1, 1}},
     ""},
    {"upper-case letters are letters of their own",
     {"-D", "-E", "3", "-Q"},
     {{'D', NO_ARG, 2, 1}, {'E', 3, 4, 1}, {'?', NO_ARG, 5, 1}, {-1, NO_ARG, 5, 1}},
     "zorvex: illegal option -- Q\n"},
};

/* Runs one case with the given error switch; checks every step and
 * returns what the scanner printed on standard error. */
std::string run_case(const scan_case &c, int report)
{
    // The strings own the characters argv points to, so the vector must be complete before any
    // pointer is taken: a later insert could move them.
    std::vector<std::string> words = {"zorvex"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const std::vector<std::string> before = words;
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    // The closing null mirrors a real argv and is not counted in argc.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    // The scan position is global and outlives a case, so it is set back to the first word after
    // the program name.
    opt_index = 1;
    opt_pos = 1;
    opt_report = report;
    testing::internal::CaptureStderr();
    // The checks are EXPECT, not ASSERT, so the loop runs to its end and the stderr capture is
    // always closed.
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const step &s = c.steps[i];
        SCOPED_TRACE("call " + std::to_string(i + 1));
        EXPECT_EQ(scan_option(argc, argv.data(), OPTIONS), s.result);
        if (s.arg_word == NO_ARG) EXPECT_EQ(opt_arg, nullptr);
        else EXPECT_EQ(opt_arg, argv[static_cast<size_t>(s.arg_word)]);
        EXPECT_EQ(opt_index, s.index_after);
        EXPECT_EQ(opt_pos, s.pos_after);
    }
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(words, before) << "the argument vector must not change";
    return printed;
}

} // namespace

// The same steps must hold with the switch off, so results and positions cannot depend on
// printing.
TEST(Scanner, CallByCallSilent)
{
    for (const scan_case &c : CASES) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run_case(c, 0), "");
    }
    // The switch is shared by all tests in the process, so it is left on for those that follow.
    opt_report = 1;
}

TEST(Scanner, MessagesWhileReportOn)
{
    for (const scan_case &c : CASES) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run_case(c, 1), c.messages);
    }
}

TEST(Scanner, OptArgIsClearedByEveryCall)
{
    std::vector<std::string> words = {"zorvex", "-e", "5", "-d"};
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    opt_index = 1;
    opt_pos = 1;
    opt_report = 0;
    // ASSERT, because the next calls go on from the position this one leaves.
    ASSERT_EQ(scan_option(4, argv.data(), OPTIONS), 'e');
    EXPECT_EQ(opt_arg, argv[2]);
    ASSERT_EQ(scan_option(4, argv.data(), OPTIONS), 'd');
    EXPECT_EQ(opt_arg, nullptr);
    // opt_arg is already null here, so a stale pointer is planted to show that the call returning
    // -1 clears it too.
    opt_arg = argv[1];
    EXPECT_EQ(scan_option(4, argv.data(), OPTIONS), -1);
    EXPECT_EQ(opt_arg, nullptr);
    opt_report = 1;
}

TEST(Scanner, OptionErrorAlwaysYieldsQuestionMark)
{
    opt_report = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(option_error("illegal option", 'q', "prog"), '?');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Any nonzero value turns printing on, not just 1. The program name is printed as given, with
    // its directory.
    opt_report = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(option_error("option requires an argument", 'e', "/bin/prog"), '?');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "/bin/prog: option requires an argument -- e\n");
    opt_report = 1;
}

/* The integer reader of the flags and of vx.ini: atoi's reading, held to
 * the 32-bit range at both ends however many digits follow. */
TEST(IntegerReader, AtoiReadingHeldToThirtyTwoBits)
{
    // White space, then at most one sign, then digits up to the first other character; no digits
    // gives 0. So "+-3" and "- 3" give 0, and "2147483648", one past the top, gives 2147483647.
    const struct {
        const char *text;
        long want;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"  \t\n\v\f\r-17xyz", -17},
        {"+8", 8},
        {"007", 7},
        {"", 0},
        {"x12", 0},
        {"-", 0},
        {"+-3", 0},
        {"- 3", 0},
        {"2147483647", 2147483647L},
        {"2147483648", 2147483647L},
        {"2147483650", 2147483647L},
        {"21474836470", 2147483647L},
        {"99999999999999999999999999", 2147483647L},
        {"+99999999999999999999999999 9", 2147483647L},
        {"-2147483648", -2147483648L},
        {"-2147483649", -2147483648L},
        {"-21474836480", -2147483648L},
        {"-99999999999999999999999999", -2147483648L},
    };
    for (const auto &c : cases) EXPECT_EQ(atoi_saturated(c.text), c.want) << '"' << c.text << '"';
}
