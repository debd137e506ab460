// The tools' fatal stop (tool_fatal.h). It stands in its own object, linked
// into the tool itself, so that the archive's stop of the show is never
// pulled in beside it.
#include <atomic>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "common/fatal.h"
#include "common/message_text.h"
#include "common/stderr_write.h"
#include "tools/lib/fault_place.h"
#include "tools/lib/tool_fatal.h"

namespace qz {
namespace {

std::atomic_flag g_failing = ATOMIC_FLAG_INIT;
std::atomic<bool> g_cleaning_up{false};   // the clean-up runs now
thread_local bool t_placing = false;       // the place is being written on this thread

// A stop that returns to run_until_fatal: where to jump, and the line.
struct Recovery {
  void* jump[5] = {};                      // __builtin_setjmp's buffer
  std::thread::id thread;
  MessageText line;
};
std::atomic<Recovery*> g_recovery{nullptr};

// The message without the line ends it may carry: the stop adds one.
std::string_view trimmed(std::string_view message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
    message.remove_suffix(1);
  return message;
}

// The place, unless the place itself is what failed.
void add_place(MessageText& line) {
  if (t_placing) return;
  t_placing = true;
  write_fault_place(line);
  t_placing = false;
}

[[noreturn]] void stop_with(std::string_view place, std::string_view message) {
  write_stderr(place.data(), place.size());
  write_stderr(message.data(), message.size());
  write_stderr("\n", 1);
  std::_Exit(1);
}

#if defined(__SANITIZE_ADDRESS__)
#define QZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZ_ASAN 1
#endif
#endif
#if defined(QZ_ASAN)
extern "C" void __asan_handle_no_return();
#endif

[[noreturn]] __attribute__((noinline)) void jump_back(Recovery* recovery) {
#if defined(QZ_ASAN)
  // The abandoned frames' poisoned stack is cleared, as the sanitizer's own
  // longjmp does.
  __asan_handle_no_return();
#endif
  __builtin_longjmp(recovery->jump, 1);
}

__attribute__((noinline)) bool run_guarded(Recovery* recovery, void (*body)(void*), void* arg) {
  if (__builtin_setjmp(recovery->jump) != 0) return false;
  body(arg);
  return true;
}

}  // namespace

void fatal(std::string_view message) {
  message = trimmed(message);
  // A stop from inside the clean-up (an allocation that fails there) ends
  // the process with its own message instead of waiting for itself.
  if (g_cleaning_up.load()) stop_with({}, message);
  Recovery* recovery = g_recovery.load();
  if (recovery != nullptr && recovery->thread == std::this_thread::get_id()) {
    g_recovery.store(nullptr);
    add_place(recovery->line);
    recovery->line.add(message);
    jump_back(recovery);
  }
  if (g_failing.test_and_set()) {
    // Another thread is already stopping the process; let it finish.
    wait_forever();
  }
  // The place is taken before the clean-up changes anything.
  MessageText place;
  add_place(place);
  if (FatalCleanup cleanup = fatal_cleanup()) {
    g_cleaning_up.store(true);
    cleanup();
  }
  stop_with(place.view(), message);
}

bool run_until_fatal(void (*body)(void*), void* arg, std::string& message) {
  Recovery recovery;
  recovery.thread = std::this_thread::get_id();
  Recovery* outer = g_recovery.exchange(&recovery);
  bool finished = run_guarded(&recovery, body, arg);
  g_recovery.store(outer);
  if (!finished) message = std::string(recovery.line.view());
  return finished;
}

}  // namespace qz
