#include "tools/lib/deadline.h"

#include <chrono>

#include "common/fatal.h"

namespace qz {

Deadline::Deadline(double seconds, std::string message) {
  watcher_ = std::thread([this, seconds, message = std::move(message)] {
    std::unique_lock<std::mutex> hold(lock_);
    auto limit = std::chrono::duration<double>(seconds);
    if (!done_changed_.wait_for(hold, limit, [this] { return done_; })) fatal(message);
  });
}

Deadline::~Deadline() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    done_ = true;
  }
  done_changed_.notify_all();
  watcher_.join();
}

}  // namespace qz
