// resolve_gl where the context creator has a lookup of its own: that lookup
// first, then the GL library's exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "funcs/gl_table.h"

namespace qz {
namespace {

int g_marker;
void* context_resolver(const char* name) {
  return std::strcmp(name, "glOnlyTheContextKnows") == 0 || std::strcmp(name, "glClear") == 0
             ? static_cast<void*>(&g_marker)
             : nullptr;
}

TEST(ResolveGl, ContextResolverFirstThenTheLibrary) {
  set_context_resolver(context_resolver);
  EXPECT_EQ(resolve_gl("glOnlyTheContextKnows"), &g_marker);
  // The context's answer wins even where the library exports the name.
  EXPECT_EQ(resolve_gl("glClear"), &g_marker);
  EXPECT_EQ(resolve_gl("glNoSuchFunction"), nullptr);
  // The name is copied with its length: the bytes after it do not count.
  std::string_view prefix("glOnlyTheContextKnowsXYZ", 21);
  EXPECT_EQ(resolve_gl(prefix), &g_marker);
  EXPECT_EQ(resolve_gl(std::string(300, 'g')), nullptr);
  set_context_resolver(nullptr);
  EXPECT_EQ(resolve_gl("glOnlyTheContextKnows"), nullptr);
}

// Without the context's answer the GL library's own export serves.
TEST(ResolveGl, LibraryExportWhenTheContextHasNoAnswer) {
  void* library = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) GTEST_SKIP() << "no GL library on this machine";
  set_context_resolver([](const char*) -> void* { return nullptr; });
  EXPECT_EQ(resolve_gl("glClear"), dlsym(library, "glClear"));
  EXPECT_NE(resolve_gl("glClear"), nullptr);
  set_context_resolver(nullptr);
}

}  // namespace
}  // namespace qz
