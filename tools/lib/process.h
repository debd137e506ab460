// Other programs that the tools hand work to (ffmpeg), started with an
// argument vector and never through a shell, so no file name can become a
// command.
#pragma once

#include <string>
#include <vector>

namespace qz {

// The path of the executable `name` on the search path, or "" when none.
std::string find_program(const std::string& name);

// Where a child's standard streams go: its input and, by default, its
// output and errors are ours, so that its messages reach the user.
struct ChildStreams {
  bool discard_output = false;             // standard output goes nowhere
  std::string errors_to;                   // not empty: standard error into this file
                                           // (created, or emptied), for a caller that
                                           // shows the messages itself
};

// Runs `program` with `args` (args[0] is the name it sees), waits for it and
// returns its exit status; -1 when it could not start or did not exit. With
// a deadline (seconds, above 0) a child still running then is killed, and
// the result is kTimedOut.
constexpr int kTimedOut = -2;
int run_program(const std::string& program, const std::vector<std::string>& args,
                const ChildStreams& streams = {}, double deadline_seconds = 0.0);

// The path of the running executable, or "" when the system cannot say.
std::string own_executable();

// True when standard error is a terminal, where a progress bar may redraw
// its line; a log file or a pipe gets plain lines instead.
bool error_stream_is_terminal();

}  // namespace qz
