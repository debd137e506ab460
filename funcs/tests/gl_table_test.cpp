// The GL table: its resolve order and how it is filled.
#include "funcs/gl_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz {
namespace {

TEST(GlTable, ResolveOrderPutsTheBackdropFunctionsFirstThenTableOrder) {
  EXPECT_EQ(gl_name(kGlResolveOrder[0]), "glClearColor");
  EXPECT_EQ(gl_name(kGlResolveOrder[1]), "glClear");
  EXPECT_EQ(gl_name(kGlResolveOrder[2]), "glShaderSource");
  EXPECT_EQ(gl_name(kGlResolveOrder[3]), "glGetError");
  // From position 4 on, each entry equals its own index, so resolve order and table order coincide
  // there.
  for (size_t i = 4; i < kGlTableSize; ++i) EXPECT_EQ(size_t(kGlResolveOrder[i]), i);
  EXPECT_EQ(gl_name(GlFunc::glCheckFramebufferStatus), "glCheckFramebufferStatus");
}

std::vector<std::string> g_asked;
// Logs each request in order and answers a made-up address for one name, null for the rest; the
// address is only compared, never called.
void* recording_resolver(std::string_view name) {
  g_asked.emplace_back(name);
  return name == "glClear" ? reinterpret_cast<void*>(0x1234) : nullptr;
}

TEST(GlTable, FillStoresWhateverTheResolverAnswers) {
  // The fill overwrites the global table, so it is put back at the end for other tests.
  GlTable saved = gl;
  fill_gl_table(recording_resolver);
  ASSERT_EQ(g_asked.size(), kGlTableSize);
  EXPECT_EQ(g_asked[3], "glGetError");
  EXPECT_EQ(reinterpret_cast<void*>(gl.glClear), reinterpret_cast<void*>(0x1234));
  // A null answer is stored like any other and does not stop the fill.
  EXPECT_EQ(gl.glClearColor, nullptr);
  gl = saved;
}

}  // namespace
}  // namespace qz
