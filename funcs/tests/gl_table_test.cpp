// The GL table: its resolve order and the two lookups behind resolve_gl.
#include "funcs/gl_table.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qz {
namespace {

TEST(GlTable, ResolveOrderPutsTheBackdropFunctionsFirstThenTableOrder) {
  EXPECT_EQ(gl_name(kGlResolveOrder[0]), "glClearColor");
  EXPECT_EQ(gl_name(kGlResolveOrder[1]), "glClear");
  EXPECT_EQ(gl_name(kGlResolveOrder[2]), "glShaderSource");
  EXPECT_EQ(gl_name(kGlResolveOrder[3]), "glGetError");
  for (size_t i = 4; i < kGlTableSize; ++i) EXPECT_EQ(size_t(kGlResolveOrder[i]), i);
  EXPECT_EQ(gl_name(GlFunc::glCheckFramebufferStatus), "glCheckFramebufferStatus");
}

std::vector<std::string> g_asked;
void* recording_resolver(std::string_view name) {
  g_asked.emplace_back(name);
  return name == "glClear" ? reinterpret_cast<void*>(0x1234) : nullptr;
}

TEST(GlTable, FillStoresWhateverTheResolverAnswers) {
  GlTable saved = gl;
  fill_gl_table(recording_resolver);
  ASSERT_EQ(g_asked.size(), kGlTableSize);
  EXPECT_EQ(g_asked[3], "glGetError");
  EXPECT_EQ(reinterpret_cast<void*>(gl.glClear), reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(gl.glClearColor, nullptr);
  gl = saved;
}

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
