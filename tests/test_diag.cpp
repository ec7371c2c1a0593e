/* Diagnostics: the assertion report, the call trace built from trace
 * markers, and the floating-point fault handler. Everything that ends the
 * program runs in a forked child (tests/support/child.h) whose standard
 * error is compared whole. */
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

#include "asserty.h"
#include "child.h"

namespace {

// Exit status expected of a child ended by assert_fail or by a trapped fault. A child that runs to
// its end gives 0 instead.
constexpr int ABNORMAL_STATUS = 3;
// The three spaces before the newline are part of the expected text, because the child's output is
// compared byte for byte.
const std::string DUMP = "Stackdump follows...   \n";
const std::string ABNORMAL = "abnormal program termination\n";

std::string trace_line(const std::string &text) { return "    " + text + "   \n"; }

std::string assertion(const std::string &expr, const std::string &module, int line)
{
    return "\nAssertion failed: " + expr + "\n  in file " + module + " at line " + std::to_string(line) + "  \n";
}

/* Call chains made of marked functions, each level one function. The
 * checks name a line of the report, not of this file. */
[[noreturn]] void fail_check() { assert_fail("x > 0.", "test", 17); }

// fail_check carries no marker, so this function is the innermost line of any report that passes
// through it. Neither of the two returns, so the marker is still in place when the trace is
// written.
[[noreturn]] void fail_marked()
{
    TRACE_MARK("test : fail_marked");
    fail_check();
}

// main_then_fail calls this before it fails, to show that a finished call leaves no line in a
// later trace.
void returns_at_once() { TRACE_MARK("test : returns_at_once"); }

[[noreturn]] void main_then_fail()
{
    TRACE_MARK("zorvex : main");
    returns_at_once();
    fail_marked();
}

// Sits outside the function marked "zorvex : main". The walk goes from the innermost call outwards
// and stops at main, so this marker must be missing from the report.
[[noreturn]] void above_main()
{
    TRACE_MARK("test : above_main");
    main_then_fail();
}

// The marker has 31 characters: 11 up to the blank after the colon and 20 for the name. Cut to 29
// it loses "_0", which gives the line that MarkerTextCutTo29Characters expects.
[[noreturn]] void long_marker()
{
    TRACE_MARK("keprfile : read_elements_file_0");
    fail_check();
}

[[noreturn]] void main_then_long_marker()
{
    TRACE_MARK("zorvex : main");
    long_marker();
}

// Innermost of three functions whose markers hold a byte outside the printable range: a tab here,
// 0xE9 and 0x7F further out. Each must be left out without ending the walk, so that main's line
// still follows that of fail_marked.
[[noreturn]] void tab_marker()
{
    TRACE_MARK("test : tab\there");
    fail_marked();
}

[[noreturn]] void high_byte_marker()
{
    TRACE_MARK("test : caf\xE9");
    tab_marker();
}

[[noreturn]] void del_marker()
{
    TRACE_MARK("test : del\x7F");
    high_byte_marker();
}

[[noreturn]] void main_then_unprintable()
{
    TRACE_MARK("zorvex : main");
    del_marker();
}

/* Markers that look like main's but are not: the walk goes on. */
[[noreturn]] void colon_first()
{
    TRACE_MARK("a:b : main");
    fail_check();
}

[[noreturn]] void mainly()
{
    TRACE_MARK("test : mainly");
    colon_first();
}

[[noreturn]] void no_colon()
{
    TRACE_MARK("nocolon");
    mainly();
}

// The chain runs outermost, no_colon, mainly, colon_first, and the report lists it the other way
// round. With no real main marker in it, the walk ends only when the markers run out.
[[noreturn]] void outermost()
{
    TRACE_MARK("test : outermost");
    no_colon();
}

/* 23 characters, then ": main" ends exactly at the 29-character cut. */
[[noreturn]] void main_after_cut()
{
    TRACE_MARK("longmodulename_abcdefg : main_loop");
    fail_check();
}

// Proves that the walk stopped at the cut text: had it compared the whole "main_loop" marker, this
// function's line would follow in the report.
[[noreturn]] void above_cut_main()
{
    TRACE_MARK("test : above_cut_main");
    main_after_cut();
}

void dump_and_go_on()
{
    TRACE_MARK("zorvex : main");
    stack_dump();
    const char after[] = "after\n";
    // Written straight to the descriptor, so no stdio buffer can change the order against the
    // dump. The - 1 leaves out the terminating zero, which would otherwise show up in the compared
    // output.
    ssize_t w = write(STDERR_FILENO, after, sizeof after - 1);
    (void)w;
}

/* Floating-point faults, each in one marked function under main. */
volatile double zero = 0.0, one = 1.0, minus_one = -1.0, huge = 1e308, tiny = 1e-300;
// Volatile operands keep the compiler from working out the results beforehand, and the volatile
// target keeps it from dropping the operation. Without both, the fault might not occur at run
// time.
volatile double sink;

// All the fault functions share the marker "test : divide", so fpe_report can build one trace for
// each of them.
void divide_by_zero() { TRACE_MARK("test : divide"); sink = one / zero; }
void zero_by_zero() { TRACE_MARK("test : divide"); sink = zero / zero; }
void root_of_minus_one() { TRACE_MARK("test : divide"); sink = std::sqrt(minus_one); }
// 1e308 * 10 is 1e309, beyond the largest double of about 1.8e308.
void overflow() { TRACE_MARK("test : divide"); sink = huge * 10.0; }
// 1e-300 squared is 1e-600, far below the smallest subnormal double, so the result underflows to
// zero.
void underflow() { TRACE_MARK("test : divide"); sink = tiny * tiny; }
void inexact() { TRACE_MARK("test : divide"); sink = one / 3.0; }
// 1e-300 * 1e-10 is 1e-310, below the smallest normal double of about 2.2e-308. The second product
// therefore takes a subnormal operand.
void denormal_operand() { TRACE_MARK("test : divide"); sink = (tiny * 1e-10) * 0.5; }

// The handler is installed inside the child only, so the test process keeps its own floating-point
// state. A fault that is not trapped returns through here and the child ends with status 0.
void with_handler(void (*fault)())
{
    TRACE_MARK("zorvex : main");
    install_fpe_handler();
    fault();
}

std::string fpe_report(int subcode, const std::string &name)
{
    return "\nFloating point exception has occurred\nsignal=8  subcode=" + std::to_string(subcode) + "  " + name +
           "  \n" + DUMP + trace_line("test : divide") + trace_line("zorvex : main") + ABNORMAL;
}

} // namespace

TEST(Assertion, ReportTraceAndStatus)
{
    /* Innermost first, a returned function gone, nothing above main. */
    run_result r = run_in_child([] { above_main(); });
    EXPECT_EQ(r.err, assertion("x > 0.", "test", 17) + DUMP + trace_line("test : fail_marked") +
                         trace_line("zorvex : main") + ABNORMAL);
    EXPECT_EQ(r.status, ABNORMAL_STATUS);
}

TEST(Assertion, WithoutAnyMarker)
{
    run_result r = run_in_child([] { assert_fail("satp>=&sat[0] && satp<&sat[MAXSAT]", "keplr", 596); });
    EXPECT_EQ(r.err, assertion("satp>=&sat[0] && satp<&sat[MAXSAT]", "keplr", 596) + DUMP + ABNORMAL);
    EXPECT_EQ(r.status, ABNORMAL_STATUS);
}

// The texts live in local strings, not in literals. They stay valid during the report because
// assert_fail ends the process before the strings are destroyed.
TEST(Assertion, TextsMayLieAnywhere)
{
    run_result r = run_in_child([] {
        std::string expr = "fa*fb <= 0.", module = "search";
        assert_fail(expr.c_str(), module.c_str(), 40);
    });
    EXPECT_EQ(r.err, assertion("fa*fb <= 0.", "search", 40) + DUMP + ABNORMAL);
    EXPECT_EQ(r.status, ABNORMAL_STATUS);
}

TEST(CallTrace, MarkerTextCutTo29Characters)
{
    run_result r = run_in_child([] { main_then_long_marker(); });
    EXPECT_EQ(r.err, assertion("x > 0.", "test", 17) + DUMP + trace_line("keprfile : read_elements_file") +
                         trace_line("zorvex : main") + ABNORMAL);
    EXPECT_EQ(r.status, ABNORMAL_STATUS);
}

TEST(CallTrace, UnprintableMarkersAreSkipped)
{
    run_result r = run_in_child([] { main_then_unprintable(); });
    EXPECT_EQ(r.err, assertion("x > 0.", "test", 17) + DUMP + trace_line("test : fail_marked") +
                         trace_line("zorvex : main") + ABNORMAL);
    EXPECT_EQ(r.status, ABNORMAL_STATUS);
}

TEST(CallTrace, OnlyColonMainStops)
{
    /* "a:b : main" has its first colon before "b", "test : mainly" has
     * more after "main", "nocolon" has no colon: none of them stops. */
    run_result r = run_in_child([] { outermost(); });
    EXPECT_EQ(r.err, assertion("x > 0.", "test", 17) + DUMP + trace_line("a:b : main") +
                         trace_line("test : mainly") + trace_line("nocolon") + trace_line("test : outermost") +
                         ABNORMAL);
    EXPECT_EQ(r.status, ABNORMAL_STATUS);
}

TEST(CallTrace, CutTextEndingInColonMainStops)
{
    // Checks the premise of the test: if the text were not exactly 29 characters, the cut would
    // fall elsewhere and the report would prove nothing about the stop.
    ASSERT_EQ(strlen("longmodulename_abcdefg : main"), 29u);
    run_result r = run_in_child([] { above_cut_main(); });
    EXPECT_EQ(r.err, assertion("x > 0.", "test", 17) + DUMP + trace_line("longmodulename_abcdefg : main") + ABNORMAL);
    EXPECT_EQ(r.status, ABNORMAL_STATUS);
}

TEST(CallTrace, DumpReturnsToItsCaller)
{
    run_result r = run_in_child([] { dump_and_go_on(); });
    EXPECT_EQ(r.err, DUMP + trace_line("zorvex : main") + "after\n");
    EXPECT_EQ(r.status, 0);
}

TEST(CallTrace, MarkersPopOnReturn)
{
    // This test runs in the test process itself, so depths are compared with the starting value
    // and not with zero.
    int before = trace_depth();
    returns_at_once();
    EXPECT_EQ(trace_depth(), before);
    {
        TRACE_MARK("test : scope");
        EXPECT_EQ(trace_depth(), before + 1);
    }
    EXPECT_EQ(trace_depth(), before);
}

TEST(Printable, Cases)
{
    // Space (0x20) and tilde (0x7E) are the ends of the accepted range; 0x1F and 0x7F lie just
    // outside. An empty text passes, and one bad byte anywhere refuses the whole text. Bytes from
    // 0x80 up are negative where char is signed, so a signed comparison must not let them through.
    const std::pair<const char *, int> cases[] = {
        {"", 1},          {" ", 1},          {"!", 1},         {"~", 1},          {"zorvex : main", 1},
        {"\x7F", 0},      {"\t", 0},         {"a\nb", 0},      {"\x1F", 0},       {"ab\x80", 0},
        {"\xFF", 0},      {"\xFA\x0B", 0},   {"ok\x01", 0},
    };
    for (const auto &[text, printable] : cases) EXPECT_EQ(all_printable(text), printable) << text;
}

TEST(FpeSubcode, Names)
{
    // The names cover 129 to 140, with a gap at 137. The gap and every number outside give a
    // single blank, never a null pointer. The negative and extreme values check that the range
    // test holds before any lookup.
    const std::pair<int, const char *> table[] = {
        {129, "Fl Invalid"},     {130, "Fl Denormal"},       {131, "Fl Div by zero"},     {132, "Fl Overflow"},
        {133, "Fl Underflow"},   {134, "Fl Inexact"},        {135, "Fl Unemulated"},      {136, "Fl Square Root"},
        {137, " "},              {138, "Fl Stack overflow"}, {139, "Fl Stack underflow"}, {140, "Fl Explicit"},
        {128, " "},              {141, " "},                 {0, " "},                    {-129, " "},
        {255, " "},              {INT_MAX, " "},             {INT_MIN, " "},
    };
    for (const auto &[subcode, name] : table) EXPECT_STREQ(fpe_subcode_name(8, subcode), name) << subcode;
    // Subcodes have names for signal 8 only. The same valid subcodes under other signals, -8
    // included, must give the blank.
    for (int sig : {0, 7, 9, 11, -8})
        for (int subcode : {129, 131, 140}) EXPECT_STREQ(fpe_subcode_name(sig, subcode), " ") << sig;
}

TEST(FpeSubcode, PlatformCodes)
{
    EXPECT_EQ(fpe_subcode_of(FPE_FLTINV), 129);
    EXPECT_EQ(fpe_subcode_of(FPE_FLTDIV), 131);
    EXPECT_EQ(fpe_subcode_of(FPE_FLTOVF), 132);
    EXPECT_EQ(fpe_subcode_of(FPE_FLTUND), 133);
    EXPECT_EQ(fpe_subcode_of(FPE_FLTRES), 134);
    /* Integer faults and other codes have no name. */
    for (int code : std::initializer_list<int>{FPE_INTDIV, FPE_INTOVF, FPE_FLTSUB, 0})
        EXPECT_STREQ(fpe_subcode_name(8, fpe_subcode_of(code)), " ") << code;
}

TEST(FpeHandler, TrappedFaults)
{
    // The root of -1 is expected as subcode 129, like 0/0, although the name table has a separate
    // "Fl Square Root" at 136.
    const struct {
        const char *what;
        void (*fault)();
        int subcode;
        const char *name;
    } cases[] = {
        {"1/0", divide_by_zero, 131, "Fl Div by zero"},
        {"0/0", zero_by_zero, 129, "Fl Invalid"},
        {"sqrt(-1)", root_of_minus_one, 129, "Fl Invalid"},
        {"1e308*10", overflow, 132, "Fl Overflow"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A local copy lets the lambda capture the plain pointer by value.
        void (*fault)() = c.fault;
        run_result r = run_in_child([fault] { with_handler(fault); });
        EXPECT_EQ(r.err, fpe_report(c.subcode, c.name));
        EXPECT_EQ(r.status, ABNORMAL_STATUS);
    }
}

TEST(FpeHandler, MaskedFaultsGoOn)
{
    using fault_fn = void (*)();
    // Underflow, inexact results and subnormal operands must stay masked even with the handler
    // installed. An empty standard error and status 0 show that the operation went through and the
    // child ended normally.
    for (fault_fn fault : std::initializer_list<fault_fn>{underflow, inexact, denormal_operand}) {
        run_result r = run_in_child([fault] { with_handler(fault); });
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}
