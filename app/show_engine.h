// The engine as the shell drives it: variables in, one-time set-up, then a
// tick per frame that reports the end of the show.
#pragma once

#include <memory>
#include <string_view>

namespace qz {

class ShowEngine {
 public:
  virtual ~ShowEngine() = default;
  virtual void set_float(std::string_view name, float value) = 0;
  virtual void run_init() = 0;
  // Advances the show clock, runs the frame program; true once the show has ended.
  virtual bool tick() = 0;
};

}  // namespace qz
