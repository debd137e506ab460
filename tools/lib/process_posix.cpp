// Program lookup and spawning on POSIX.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <string_view>

#include "tools/lib/process.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child gets
// our environment.
extern char** environ;

namespace qz {

// Folders are tried in PATH order and the first match wins. A name with a slash is already a path
// and is not looked up.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr || name.empty() || name.find('/') != std::string::npos) return "";
  std::string_view rest(path);
  while (true) {
    size_t colon = rest.find(':');
    // For the last entry `colon` is npos, and substr then takes all that is left. "/usr/bin::/bin"
    // gives "/usr/bin", "" and "/bin"; an empty entry means the current folder.
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir;
    candidate += '/';
    candidate += name;
    struct stat info{};
    // The regular-file test is needed because a folder can pass the X_OK check too.
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return "";
    rest.remove_prefix(colon + 1);
  }
}

namespace {

// The child's exit status once it ends; with a deadline (seconds, above 0)
// it is looked at every 10 ms and killed when its time is up.
int wait_for(pid_t child, double deadline_seconds) {
  int status = 0;
  if (deadline_seconds > 0.0) {
    // The steady clock keeps the deadline right when the system's time is changed.
    auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadline_seconds);
    for (;;) {
      // WNOHANG returns 0 while the child runs. The look comes before the deadline check, so a
      // child found ended reports its own status even when the time is up.
      pid_t ended = waitpid(child, &status, WNOHANG);
      if (ended == child) break;
      if (ended < 0 && errno != EINTR) return -1;
      if (std::chrono::steady_clock::now() >= limit) {
        kill(child, SIGKILL);
        // The killed child must still be waited for, or it stays behind as a zombie; a signal that
        // interrupts the wait only repeats it.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return kTimedOut;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child ended by a signal gives -1. Real exit statuses are 0 to 255, so they cannot be
    // mistaken for -1 or kTimedOut.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int run_program(const std::string& program, const std::vector<std::string>& args,
                const ChildStreams& streams, double deadline_seconds) {
  std::vector<char*> argv;
  // posix_spawn wants non-const pointers but does not change the strings. They point into `args`,
  // which outlives the call.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These actions take effect in the child, so our own streams stay as they are.
  if (streams.discard_output)
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (!streams.errors_to.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, streams.errors_to.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = 0;
  // The error comes back as the result, not in errno. `program` is used as a path, without a PATH
  // search.
  int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  return wait_for(child, deadline_seconds);
}

std::string own_executable() {
  std::string path(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator and cuts a long path silently, so a completely filled buffer
  // counts as a failure.
  if (n <= 0 || size_t(n) >= path.size()) return "";
  path.resize(size_t(n));
  return path;
}

bool error_stream_is_terminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace qz
