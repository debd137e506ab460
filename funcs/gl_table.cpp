#include "funcs/gl_table.h"

#include <array>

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
constexpr std::array<GlFunc, kGlTableSize> kOrder = resolve_order();
static_assert(kOrder[4] == GlFunc::glCompileShader);

}  // namespace

const GlFunc kGlResolveOrder[kGlTableSize] = {
#define QZ_GL_AT(i) kOrder[i]
    QZ_GL_AT(0),  QZ_GL_AT(1),  QZ_GL_AT(2),  QZ_GL_AT(3),  QZ_GL_AT(4),  QZ_GL_AT(5),
    QZ_GL_AT(6),  QZ_GL_AT(7),  QZ_GL_AT(8),  QZ_GL_AT(9),  QZ_GL_AT(10), QZ_GL_AT(11),
    QZ_GL_AT(12), QZ_GL_AT(13), QZ_GL_AT(14), QZ_GL_AT(15), QZ_GL_AT(16), QZ_GL_AT(17),
    QZ_GL_AT(18), QZ_GL_AT(19), QZ_GL_AT(20), QZ_GL_AT(21), QZ_GL_AT(22), QZ_GL_AT(23),
    QZ_GL_AT(24), QZ_GL_AT(25), QZ_GL_AT(26), QZ_GL_AT(27), QZ_GL_AT(28), QZ_GL_AT(29),
    QZ_GL_AT(30), QZ_GL_AT(31), QZ_GL_AT(32), QZ_GL_AT(33), QZ_GL_AT(34), QZ_GL_AT(35),
    QZ_GL_AT(36), QZ_GL_AT(37), QZ_GL_AT(38), QZ_GL_AT(39), QZ_GL_AT(40),
#undef QZ_GL_AT
};

void set_gl_entry(GlFunc f, void* address) { slots()[static_cast<size_t>(f)] = address; }

void fill_gl_table(void* (*resolver)(std::string_view name)) {
  for (GlFunc f : kGlResolveOrder) set_gl_entry(f, resolver(gl_name(f)));
}

}  // namespace qz
