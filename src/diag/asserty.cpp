/*
 * asserty - consistency checks, the call trace and the floating-point
 * fault handler.
 *
 * Everything here writes with write(2) from a fixed buffer, so the same
 * code serves a failed check and the signal handler, which must not rely
 * on stdio's state.
 */
#include "asserty.h"

#include <cfenv>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

using trace_chain_state::TRACE_CHAIN_MAX;
/* Marker texts are printed cut to this many characters. */
constexpr int MARKER_TEXT_MAX = 29;

/* The program's answer to a position asked of a reserved slot. */
reserved_slot_handler reserved_slot_answer = nullptr;

/* A small output buffer for one report line at a time. */
struct line_buf {
    char text[256];
    size_t len = 0;
};

void put_text(line_buf &b, const char *s)
{
    while (*s != '\0' && b.len < sizeof b.text) b.text[b.len++] = *s++;
}

void put_int(line_buf &b, long v)
{
    char digits[24];
    int n = 0;
    unsigned long u = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) digits[n++] = '-';
    while (n > 0 && b.len < sizeof b.text) b.text[b.len++] = digits[--n];
}

void flush_line(line_buf &b)
{
    size_t done = 0;
    while (done < b.len) {
        ssize_t w = write(STDERR_FILENO, b.text + done, b.len - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    b.len = 0;
}

/* Ends the run as an abnormal termination: the message, status 3. */
[[noreturn]] void abnormal_end()
{
    line_buf b;
    put_text(b, "abnormal program termination\n");
    flush_line(b);
    _exit(3);
}

} // namespace

thread_local constinit const char *trace_chain_state::chain[TRACE_CHAIN_MAX] = {};
thread_local constinit int trace_chain_state::depth = 0;

int trace_depth() { return trace_chain_state::depth; }

/*
 * all_printable: 1 when every character of the NUL-terminated text is a
 * blank or lies in 0x21..0x7E, else 0.
 */
int all_printable(const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p)
        if (*p < 0x20 || *p > 0x7E) return 0;
    return 1;
}

/*
 * stack_dump: prints the active marked functions, innermost first, and
 * stops after the one whose text ends in ": main". Each marker text is cut
 * to 29 characters; a marker without its magic bytes or with unprintable
 * text prints nothing.
 */
void stack_dump()
{
    line_buf b;
    put_text(b, "Stackdump follows...   \n");
    flush_line(b);
    int depth = trace_chain_state::depth;
    int top = depth < TRACE_CHAIN_MAX ? depth : TRACE_CHAIN_MAX;
    for (int i = top - 1; i >= 0; --i) {
        const unsigned char *m = reinterpret_cast<const unsigned char *>(trace_chain_state::chain[i]);
        if (m == nullptr || m[0] != 0xFA || m[1] != 0x0B) continue;
        /* Copy at most 29 characters, never past the marker's own end. */
        char text[MARKER_TEXT_MAX + 1];
        int n = 0;
        while (n < MARKER_TEXT_MAX && m[2 + n] != 0) {
            text[n] = static_cast<char>(m[2 + n]);
            ++n;
        }
        text[n] = '\0';
        if (!all_printable(text)) continue;
        put_text(b, "    ");
        put_text(b, text);
        put_text(b, "   \n");
        flush_line(b);
        const char *colon = strchr(text, ':');
        if (colon != nullptr && strcmp(colon, ": main") == 0) break;
    }
}

/*
 * assert_fail: reports a failed check (its text, the module and its
 * number), prints the call trace and ends the program with status 3.
 * What the report has written so far is flushed first, so its finished
 * lines are not lost.
 */
void assert_fail(const char *expr, const char *module, int line)
{
    fflush(stdout);
    line_buf b;
    put_text(b, "\nAssertion failed: ");
    put_text(b, expr);
    put_text(b, "\n  in file ");
    put_text(b, module);
    put_text(b, " at line ");
    put_int(b, line);
    put_text(b, "  \n");
    flush_line(b);
    stack_dump();
    abnormal_end();
}

/*
 * fpe_subcode_of: maps the platform's si_code of SIGFPE onto the
 * subcodes of the report (129 invalid, 131 divide by zero, 132 overflow,
 * 133 underflow, 134 inexact). Other codes are returned unchanged.
 */
int fpe_subcode_of(int si_code)
{
    switch (si_code) {
    case FPE_FLTINV: return 129;
    case FPE_FLTDIV: return 131;
    case FPE_FLTOVF: return 132;
    case FPE_FLTUND: return 133;
    case FPE_FLTRES: return 134;
    default: return si_code;
    }
}

/*
 * fpe_subcode_name: the name printed for a subcode of signal 8; one blank
 * for 137, for codes outside 129..140 and for any other signal.
 */
const char *fpe_subcode_name(int sig, int subcode)
{
    static const char *const names[] = {
        "Fl Invalid",     "Fl Denormal",    "Fl Div by zero",    "Fl Overflow",
        "Fl Underflow",   "Fl Inexact",     "Fl Unemulated",     "Fl Square Root",
        " ",              "Fl Stack overflow", "Fl Stack underflow", "Fl Explicit",
    };
    if (sig != 8 || subcode < 129 || subcode > 140) return " ";
    return names[subcode - 129];
}

/*
 * fpe_handler: reports a trapped floating-point fault with its signal,
 * subcode and name, prints the call trace and ends the program with
 * status 3. The fault comes from the program's own arithmetic, never from
 * inside stdio, so flushing the report first is safe.
 */
void fpe_handler(int sig, siginfo_t *info, void *context)
{
    (void)context;
    fflush(stdout);
    int subcode = info != nullptr ? fpe_subcode_of(info->si_code) : 0;
    line_buf b;
    put_text(b, "\nFloating point exception has occurred\nsignal=");
    put_int(b, sig);
    put_text(b, "  subcode=");
    put_int(b, subcode);
    put_text(b, "  ");
    put_text(b, fpe_subcode_name(sig, subcode));
    put_text(b, "  \n");
    flush_line(b);
    stack_dump();
    abnormal_end();
}

void set_reserved_slot_handler(reserved_slot_handler handler) { reserved_slot_answer = handler; }

/* nonexistent_routine: stands in for the position routine of the
 * reserved slots, which the family's programs here do not carry. */
void nonexistent_routine(double t, const void *satp)
{
    if (reserved_slot_answer != nullptr) reserved_slot_answer(t, satp);
    assert_fail("reserved satellite slot", "asserty", 0);
}

/*
 * install_fpe_handler: unmasks invalid operation, division by zero and
 * overflow (underflow, inexact and denormal stay masked) and catches the
 * floating-point exception signal with fpe_handler.
 */
void install_fpe_handler()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = fpe_handler;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGFPE, &sa, nullptr);
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}
