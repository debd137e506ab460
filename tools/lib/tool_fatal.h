// The tools' fatal stop, linked into quenzel-tool in place of the show's
// (common/fatal_stop.cpp): the same one line on standard error and status 1,
// the same guard and clean-up, with two things only the tools need. The
// line starts with the place in the maker's project where the op program
// stopped (fault_place.h), and ends with exactly one line end. And the
// preview can run a frame so that a stop inside it comes back to the
// preview instead of ending the process.
#pragma once

#include <string>

namespace qz {

// Runs `body(arg)` on this thread. A fatal stop on this thread while it runs
// returns here instead of ending the process: false, with `message` the line
// the stop would have printed (its place included, no line end). What the
// body's frames held is abandoned, not unwound (compiled code has no unwind
// data): for compiled code and the run-time functions, whose engine the
// caller stops running. No clean-up of the fatal stop runs.
bool run_until_fatal(void (*body)(void*), void* arg, std::string& message);

}  // namespace qz
