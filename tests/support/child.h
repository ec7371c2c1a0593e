/* Test helper: running a piece of the library in a forked child, so that
 * process-wide state (environment, working directory, tables, exit paths
 * such as fatal_error and failed checks) stays out of the test process. */
#ifndef TEST_SUPPORT_CHILD_H
#define TEST_SUPPORT_CHILD_H

#include <functional>

#include "run.h"

/* Runs `body` in a forked child and waits for it. The child's standard
 * output and error are collected; when `body` returns, the child ends
 * with status 0. status: the exit status, or 128 + signal number. A child
 * running longer than 20 s is killed (status 137, "[killed after
 * timeout]" added to err). */
run_result run_in_child(const std::function<void()> &body);

#endif
