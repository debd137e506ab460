// The message builders of the fatal stop, which is fatal_stop.cpp. The text
// is assembled in a fixed buffer (MessageText) so that a failing allocator
// cannot stop the message from reaching standard error.
#include "common/fatal.h"

#include <atomic>

#include "common/message_text.h"

namespace qz {
namespace {

std::atomic<FatalCleanup> g_cleanup{nullptr};

}  // namespace

void set_fatal_cleanup(FatalCleanup cleanup) { g_cleanup.store(cleanup); }

FatalCleanup fatal_cleanup() { return g_cleanup.load(); }

void fatal_index_out_of_bounds(uint64_t len, uint64_t index) {
  MessageText m;
  m.add("index out of bounds: the len is ");
  m.add(len);
  m.add(" but the index is ");
  m.add(index);
  fatal(m.view());
}

void fatal_out_of_data(uint64_t position, uint64_t size) {
  MessageText m;
  m.add("out of data at ");
  m.add(position);
  m.add(" / ");
  m.add(size);
  fatal(m.view());
}

void fatal_out_of_memory(size_t bytes) {
  MessageText m;
  m.add("memory allocation of ");
  m.add(static_cast<uint64_t>(bytes));
  m.add(" bytes failed");
  fatal(m.view());
}

void fatal_divide_by_zero() { fatal("attempt to divide by zero"); }

void fatal_remainder_by_zero() { fatal("attempt to calculate the remainder with a divisor of zero"); }

}  // namespace qz
