// resolve_gl where the GL context comes from EGL, GLX or SDL: the context
// creator's lookup first, then the GL library's own exports.
#include <dlfcn.h>

#include <cstring>

#include "funcs/gl_table.h"

namespace qz {

namespace {

void* (*g_context_resolver)(const char* name) = nullptr;

// The GL libraries are opened once and never closed.
void* gl_library_symbol(const char* name) {
  static void* const libraries[] = {
      dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL),
      dlopen("libOpenGL.so.0", RTLD_LAZY | RTLD_LOCAL),
  };
  for (void* library : libraries) {
    if (library == nullptr) continue;
    if (void* address = dlsym(library, name)) return address;
  }
  return nullptr;
}

}  // namespace

void set_context_resolver(void* (*resolver)(const char* name)) { g_context_resolver = resolver; }

void* resolve_gl(std::string_view name) {
  // A NUL-terminated copy on the stack; no GL name comes near the limit.
  char copy[256];
  if (name.size() >= sizeof copy) return nullptr;
  std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = 0;

  void* address = g_context_resolver != nullptr ? g_context_resolver(copy) : nullptr;
  if (address == nullptr) address = gl_library_symbol(copy);
  return address;
}

}  // namespace qz
