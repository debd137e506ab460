// A bound on wall-clock time for work that may never return on its own (a
// driver compiling a hostile shader): when the deadline passes before the
// work is done, a watcher thread makes the fatal stop with the message. The
// stop ends the process whatever the working thread is doing.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qz {

class Deadline {
 public:
  Deadline(double seconds, std::string message);
  ~Deadline();                             // the work is done: the watcher ends
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  void finish();                           // ends and joins the watcher (not from itself)

  std::mutex lock_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread::id watcher_id_;             // set when the watcher itself stops the process
  std::thread watcher_;
};

}  // namespace qz
