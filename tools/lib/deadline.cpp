#include "tools/lib/deadline.h"

#include <atomic>
#include <chrono>

#include "common/fatal.h"
#include "tools/lib/output_file.h"

namespace qz {
namespace {

std::atomic<Deadline*> g_active{nullptr};

}  // namespace

Deadline::Deadline(double seconds, std::string message) {
  watcher_ = std::thread([this, seconds, message = std::move(message)] {
    std::unique_lock<std::mutex> hold(lock_);
    auto limit = std::chrono::duration<double>(seconds);
    if (done_changed_.wait_for(hold, limit, [this] { return done_; })) return;
    watcher_id_ = std::this_thread::get_id();
    hold.unlock();
    fatal(message);
  });
  g_active.store(this);
  // A fatal stop of the working thread ends the watcher before the process
  // ends: Windows (under Wine) reports a thread cut off inside a wait.
  run_at_fatal([] {
    if (Deadline* active = g_active.load()) active->finish();
  });
}

Deadline::~Deadline() {
  g_active.store(nullptr);
  finish();
}

void Deadline::finish() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (done_ || watcher_id_ == std::this_thread::get_id()) return;
    done_ = true;
  }
  done_changed_.notify_all();
  watcher_.join();
}

}  // namespace qz
