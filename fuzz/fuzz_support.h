// What every fuzz target shares: the fatal stop of the fuzz build, which
// ends an input instead of the process, and the pages of code blocks, which
// are given back after each input.
#pragma once

#include <cstdint>
#include <functional>

namespace qz::fuzz {

// Runs `body`. A fatal stop inside it is a normal end of the input: it
// unwinds back here as an exception, so everything on the way is released.
// True when `body` ran to its end.
bool until_fatal(const std::function<void()>& body);

// Runs `body`, which enters compiled code. No unwinder can pass the frames
// of compiled code, so a fatal stop inside jumps back here instead; what the
// run-time functions held on their way is lost (leak checks are off for
// this target). True when `body` ran to its end.
bool compiled_until_fatal(void (*body)(void*), void* arg);

// Unmaps every page that code blocks and data blocks took during the input.
// Called after the engine that used them is gone.
void release_pages();

// Fills the GL table with functions that do nothing but hand out names,
// write zeros into out-parameters and read every buffer they are given (so
// the sanitizers see a wrong size or a dangling pointer).
void install_null_gl();

}  // namespace qz::fuzz
