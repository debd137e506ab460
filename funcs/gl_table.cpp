#include "funcs/gl_table.h"

namespace qz {

GlTable gl;

namespace {

constexpr std::string_view kGlNames[kGlTableSize] = {
#define QZ_GL_NAME(name, ret, params) #name,
    QZ_GL_FUNCS(QZ_GL_NAME)
#undef QZ_GL_NAME
};

// The slots as plain addresses, in table order.
void** slots() { return reinterpret_cast<void**>(&gl); }

}  // namespace

std::string_view gl_name(GlFunc f) { return kGlNames[static_cast<size_t>(f)]; }

namespace {

// glClearColor, glClear, glShaderSource, glGetError (entries 1, 2, 3, 0),
// then entries 4 to 40 in table order.
constexpr std::array<GlFunc, kGlTableSize> resolve_order() {
  std::array<GlFunc, kGlTableSize> order{};
  order[0] = GlFunc::glClearColor;
  order[1] = GlFunc::glClear;
  order[2] = GlFunc::glShaderSource;
  order[3] = GlFunc::glGetError;
  for (size_t i = 4; i < kGlTableSize; ++i) order[i] = static_cast<GlFunc>(i);
  return order;
}
static_assert(resolve_order()[4] == GlFunc::glCompileShader);

}  // namespace

// Constant-initialised: the shell may resolve the table from any start-up step.
constinit const std::array<GlFunc, kGlTableSize> kGlResolveOrder = resolve_order();

void set_gl_entry(GlFunc f, void* address) { slots()[static_cast<size_t>(f)] = address; }

void fill_gl_table(void* (*resolver)(std::string_view name)) {
  for (GlFunc f : kGlResolveOrder) set_gl_entry(f, resolver(gl_name(f)));
}

}  // namespace qz
