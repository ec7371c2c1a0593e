/*
 * asserty.h - consistency checks, the call trace and floating-point
 * faults: the failures that are not the user's doing.
 *
 * A function that should appear in a call trace starts with
 * TRACE_MARK("module : function"); the marker is pushed on the calling
 * thread's chain on entry and popped on every exit, so a trace lists
 * exactly the active marked functions of the failing thread, innermost
 * first. A failed check prints its report and the trace and ends the run
 * with status 3; so does a trapped floating-point fault.
 */
#ifndef ASSERTY_H
#define ASSERTY_H

#include <csignal>

/* The numbers that failed checks report, one per check (fixed, so that
 * reports stay the same whatever the source's layout). */
enum check_number : int {
    CHECK_BRACKET_SIGNS = 40,          /* search: brent_zero's ends of opposite signs */
    CHECK_ZERO_ITERATIONS = 75,        /* search: brent_zero converged within its limit */
    CHECK_MINIMUM_ITERATIONS = 138,    /* search: brent_minimum converged within its limit */
    CHECK_DATE_IN_CALENDAR = 258,      /* date: Kdate's day, month and year in 1901..2099 */
    CHECK_DAY_COUNT_IN_RANGE = 281,    /* date: Datek's day count in 0..73050 */
    CHECK_SMA_NONZERO = 444,           /* keplr: a semi-major axis that is not zero */
    CHECK_TIME_POSITIVE = 595,         /* keplr: a position asked for a time after MJD 0 */
    CHECK_SAT_IN_TABLE = 596,          /* keplr: a satellite record of the table */
    CHECK_STATION_IN_TABLE_VIEW = 620, /* keplr: a station record of the table, full view */
    CHECK_STATION_IN_TABLE_Z = 638,    /* keplr: a station record of the table, Z view */
};

/* The chain of active marked functions, one per thread (a fault is
 * reported with the trace of the thread that failed): the first
 * TRACE_CHAIN_MAX markers and the depth. The program nests far less than
 * this; deeper calls are counted but not listed. */
namespace trace_chain_state {
constexpr int TRACE_CHAIN_MAX = 64;
extern thread_local constinit const char *chain[TRACE_CHAIN_MAX];
extern thread_local constinit int depth;
} // namespace trace_chain_state

/* Keeps the compiler from moving code across a change of the chain. A
 * trapped floating-point fault arrives as a signal at whatever
 * instruction raised it, and the trace must then show exactly the
 * functions whose bodies hold that instruction; but to the compiler the
 * chain is plain memory that nothing in the body reads, so without this
 * it may merge a function's push and pop away or schedule arithmetic
 * outside them. A volatile asm is a barrier to the instruction scheduler
 * for every instruction, and the clobber keeps the stores where they are
 * written. */
inline void trace_chain_barrier() { asm volatile("" ::: "memory"); }

/* The chain entry of one marked function; see TRACE_MARK. Inline, so a
 * marked function pays a compare and a few stores for its entry rather
 * than two calls. */
struct trace_guard {
    explicit trace_guard(const char *marker)
    {
        int n = trace_chain_state::depth;
        if (n < trace_chain_state::TRACE_CHAIN_MAX) trace_chain_state::chain[n] = marker;
        trace_chain_state::depth = n + 1;
        trace_chain_barrier();
    }
    ~trace_guard()
    {
        trace_chain_barrier();
        --trace_chain_state::depth;
    }
    trace_guard(const trace_guard &) = delete;
    trace_guard &operator=(const trace_guard &) = delete;
};

/* A marker record is the two magic bytes 0xFA 0x0B, then the text. */
#define TRACE_MARK(text)                                   \
    static const char vx_trace_marker_[] = "\xFA\x0B" text; \
    const trace_guard vx_trace_guard_(vx_trace_marker_)

/* Checks `cond`; when it fails, reports the check's historical text
 * `text`, the module name and the check's number (check_number), prints
 * the call trace and ends the run with status 3. */
#define VX_ASSERT(cond, text, module, number)           \
    do {                                                 \
        if (!(cond)) assert_fail(text, module, number); \
    } while (0)

/* assert_fail: the report "Assertion failed: TEXT / in file MODULE at
 * line NUMBER", the call trace, "abnormal program termination", status
 * 3. What standard output holds is flushed first. Never returns. */
[[noreturn]] void assert_fail(const char *expr, const char *module, int line);

/* stack_dump: "Stackdump follows..." and one line per active marked
 * function of the calling thread, innermost first, each marker text cut
 * to 29 characters; stops after the one ending in ": main". */
void stack_dump();

/* install_fpe_handler: traps invalid operation, division by zero and
 * overflow (underflow, inexact and denormal stay masked) and reports them
 * through fpe_handler. */
void install_fpe_handler();
void fpe_handler(int sig, siginfo_t *info, void *context);
/* The name printed for a subcode of signal 8 (" " for the others). */
const char *fpe_subcode_name(int sig, int subcode);
/* The report's subcode for the platform's si_code of SIGFPE. */
int fpe_subcode_of(int si_code);
/* 1 when every character of the text is a blank or lies in 0x21..0x7E. */
int all_printable(const char *text);

/* Number of markers on the calling thread's chain (for tests). */
int trace_depth();

/*
 * The reserved satellite slots have no position routine; a position
 * asked of one is refused through nonexistent_routine, which calls the
 * program's handler (zorvex: its fatal path, "Called nonexistant
 * routine."). Without a handler the refusal is a failed check.
 */
using reserved_slot_handler = void (*)(double t, const void *satp);
void set_reserved_slot_handler(reserved_slot_handler handler);
[[noreturn]] void nonexistent_routine(double t, const void *satp);

#endif
