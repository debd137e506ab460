// Shared ownership of a new object, without std::make_shared. Built without
// RTTI, make_shared's control block asks the C++ runtime's shared_ptr
// support (and with it that support's lock pool and the POSIX thread layer on
// Windows) whether a deleter is the make_shared tag; a shared_ptr over `new`
// keeps a plain control block that needs nothing from the runtime. The cost
// is one allocation more, made once per object at start-up.
#pragma once

#include <memory>
#include <utility>

namespace qz {

template <class T, class... Args>
std::shared_ptr<T> share_new(Args&&... args) {
  return std::shared_ptr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace qz
