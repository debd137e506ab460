// Other programs that the tools hand work to (ffmpeg), started with an
// argument vector and never through a shell, so no file name can become a
// command.
#pragma once

#include <string>
#include <vector>

namespace qz {

// The path of the executable `name` on the search path, or "" when none.
std::string find_program(const std::string& name);

// Runs `program` with `args` (args[0] is the name it sees), waits for it and
// returns its exit status; -1 when it could not start or did not exit. With
// `discard_output` its standard output goes nowhere; its errors still reach
// ours. With a deadline (seconds, above 0) a child still running then is
// killed, and the result is kTimedOut.
constexpr int kTimedOut = -2;
int run_program(const std::string& program, const std::vector<std::string>& args,
                bool discard_output = false, double deadline_seconds = 0.0);

// As run_program with the output discarded, but the program's standard error
// goes to the file `errors` (created, or emptied) instead of ours, for a
// caller that shows the messages itself; a deadline as run_program's.
int run_program_errors_to(const std::string& program, const std::vector<std::string>& args,
                          const std::string& errors, double deadline_seconds = 0.0);

// The path of the running executable, or "" when the system cannot say.
std::string own_executable();

// True when standard error is a terminal, where a progress bar may redraw
// its line; a log file or a pipe gets plain lines instead.
bool error_stream_is_terminal();

}  // namespace qz
