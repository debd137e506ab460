// The fatal stop: one message line on standard error, then the process ends.
// It stands alone in its file so that a build can link another stop in its
// place (the fuzz targets end an input there instead of the process).
#include <atomic>
#include <cstdlib>

#include "common/fatal.h"
#include "common/stderr_write.h"

namespace qz {
namespace {

std::atomic_flag g_failing = ATOMIC_FLAG_INIT;
std::atomic<bool> g_cleaning_up{false};   // the clean-up runs now

[[noreturn]] void stop_with(std::string_view message) {
  write_stderr(message.data(), message.size());
  write_stderr("\n", 1);
  std::_Exit(1);
}

}  // namespace

void fatal(std::string_view message) {
  // A stop from inside the clean-up (an allocation that fails there) ends
  // the process with its own message instead of waiting for itself.
  if (g_cleaning_up.load()) stop_with(message);
  if (g_failing.test_and_set()) {
    // Another thread is already stopping the process; let it finish.
    wait_forever();
  }
  if (FatalCleanup cleanup = fatal_cleanup()) {
    g_cleaning_up.store(true);
    cleanup();
  }
  stop_with(message);
}

}  // namespace qz
