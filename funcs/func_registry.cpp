// The registry of op plug-ins. Its order is fixed: claiming and compiling
// both take the first plug-in in this order that answers.
#include "funcs/func_registry.h"

#include "common/share.h"
#include "funcs/func_plugins.h"
#include "funcs/resource_storage.h"
#include "project/op_kinds.h"

namespace qz {

// The plug-ins in registry order, one for every op kind; the factory of
// each, make_func_NAME, lives in its plug-in's file.
#define QZ_PLUGINS(X)   \
  X(enter)              \
  X(leave)              \
  X(call)               \
  X(framebuffer)        \
  X(bindframebuffer)    \
  X(framebuffertexture) \
  X(label)              \
  X(marker)             \
  X(program)            \
  X(uniformfloat)       \
  X(uniformint)         \
  X(quad)               \
  X(texture)            \
  X(setfloat)           \
  X(setint)             \
  X(nop)

#define QZ_PLUGIN_FACTORY(name) std::unique_ptr<OpFunc> make_func_##name();
QZ_PLUGINS(QZ_PLUGIN_FACTORY)
#undef QZ_PLUGIN_FACTORY

#define QZ_PLUGIN_ONE(name) +1
static_assert(0 QZ_PLUGINS(QZ_PLUGIN_ONE) == kOpKindCount, "one plug-in for every op kind");
#undef QZ_PLUGIN_ONE

OpFuncRegistry make_registry() {
  OpFuncRegistry funcs;
#define QZ_PLUGIN_PUSH(name) funcs.push_back(make_func_##name());
  QZ_PLUGINS(QZ_PLUGIN_PUSH)
#undef QZ_PLUGIN_PUSH
  return funcs;
}

std::unique_ptr<OpVm> build_opvm(std::vector<uint8_t> blob) {
  return OpVm::build(std::move(blob), make_registry(), share_new<ResourceStorage>());
}

}  // namespace qz
