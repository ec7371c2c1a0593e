/*
 * asserty.h - consistency checks, call trace and floating-point faults.
 *
 * A function that should appear in a call trace starts with
 * TRACE_MARK("module : function"); the marker is pushed on a chain on
 * entry and popped on every exit, so the trace lists exactly the active
 * marked functions, innermost first.
 */
#ifndef ASSERTY_H
#define ASSERTY_H

#include <csignal>

/* A marker record: the two magic bytes 0xFA 0x0B, then the text. */
struct trace_guard {
    explicit trace_guard(const char *marker);
    ~trace_guard();
    trace_guard(const trace_guard &) = delete;
    trace_guard &operator=(const trace_guard &) = delete;
};

#define TRACE_MARK(text)                                   \
    static const char vx_trace_marker_[] = "\xFA\x0B" text; \
    const trace_guard vx_trace_guard_(vx_trace_marker_)

/* Checks `cond`; on failure reports `text` (the condition as written) with
 * the module name and the line number and ends the program (status 3). */
#define VX_ASSERT(cond, text, module, line)      \
    do {                                          \
        if (!(cond)) assert_fail(text, module, line); \
    } while (0)

[[noreturn]] void assert_fail(const char *expr, const char *module, int line);
void stack_dump();
void install_fpe_handler();
void fpe_handler(int sig, siginfo_t *info, void *context);
const char *fpe_subcode_name(int sig, int subcode);
int fpe_subcode_of(int si_code);
int all_printable(const char *text);

/* Number of markers on the chain (for tests). */
int trace_depth();

#endif
