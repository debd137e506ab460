// resolve_gl on Windows: wglGetProcAddress from opengl32.dll first, then the
// library's own export for the functions that wglGetProcAddress does not
// return (the OpenGL 1.1 set).
#include <windows.h>

#include <cstring>

#include "funcs/gl_table.h"

namespace qz {

namespace {

void* (*g_context_resolver)(const char* name) = nullptr;

using WglGetProcAddressFn = PROC(WINAPI*)(LPCSTR);

}  // namespace

void set_context_resolver(void* (*resolver)(const char* name)) { g_context_resolver = resolver; }

void* resolve_gl(std::string_view name) {
  char copy[256];
  if (name.size() >= sizeof copy) return nullptr;
  std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = 0;

  // Loaded on every call and never freed: the reference count keeps the one
  // mapping alive, and the context already holds the library.
  HMODULE library = LoadLibraryW(L"opengl32.dll");
  if (library == nullptr) return nullptr;
  // Through void*: FARPROC carries no signature of its own.
  void* wgl_address = reinterpret_cast<void*>(GetProcAddress(library, "wglGetProcAddress"));
  auto wgl_get_proc = reinterpret_cast<WglGetProcAddressFn>(wgl_address);
  void* address = wgl_get_proc != nullptr ? reinterpret_cast<void*>(wgl_get_proc(copy)) : nullptr;
  if (address == nullptr) address = reinterpret_cast<void*>(GetProcAddress(library, copy));
  return address;
}

}  // namespace qz
