// resolve_gl on Windows: wglGetProcAddress first, then what opengl32.dll
// exports itself (the OpenGL 1.1 functions).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "funcs/gl_table.h"

namespace qz {
namespace {

void* library_export(const char* name) {
  HMODULE library = LoadLibraryW(L"opengl32.dll");
  return library != nullptr ? reinterpret_cast<void*>(GetProcAddress(library, name)) : nullptr;
}

// Without a current context wglGetProcAddress answers nothing, so every name
// comes from the library's exports or is null.
TEST(ResolveGl, LibraryExportWhenWglHasNoAnswer) {
  ASSERT_NE(library_export("glClear"), nullptr) << "opengl32.dll exports no glClear";
  EXPECT_EQ(resolve_gl("glClear"), library_export("glClear"));
  EXPECT_EQ(resolve_gl("glBindTexture"), library_export("glBindTexture"));
  // Not exported by the library: only a context could resolve it.
  EXPECT_EQ(resolve_gl("glCreateProgram"), nullptr);
  EXPECT_EQ(resolve_gl("glNoSuchFunction"), nullptr);
}

TEST(ResolveGl, NameIsCopiedWithItsLength) {
  std::string_view prefix("glClearColorXYZ", 12);
  EXPECT_EQ(resolve_gl(prefix), library_export("glClearColor"));
  EXPECT_EQ(resolve_gl(std::string(300, 'g')), nullptr);
}

}  // namespace
}  // namespace qz
