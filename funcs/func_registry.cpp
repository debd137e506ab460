// The registry of op plug-ins. Its order is fixed: claiming and compiling
// both take the first plug-in in this order that answers.
#include "funcs/func_registry.h"

#include "common/share.h"
#include "funcs/func_plugins.h"
#include "funcs/resource_storage.h"

namespace qz {

OpFuncRegistry make_registry() {
  OpFuncRegistry funcs;
  funcs.push_back(make_func_enter());               // 0, kind 0
  funcs.push_back(make_func_leave());               // 1, kind 1
  funcs.push_back(make_func_call());                // 2, kind 2
  funcs.push_back(make_func_framebuffer());         // 3, kind 12
  funcs.push_back(make_func_bindframebuffer());     // 4, kind 13
  funcs.push_back(make_func_framebuffertexture());  // 5, kind 14
  funcs.push_back(make_func_label());               // 6, kind 3
  funcs.push_back(make_func_marker());              // 7, kind 4
  funcs.push_back(make_func_program());             // 8, kind 5
  funcs.push_back(make_func_uniformfloat());        // 9, kind 6
  funcs.push_back(make_func_uniformint());          // 10, kind 7
  funcs.push_back(make_func_quad());                // 11, kind 10
  funcs.push_back(make_func_texture());             // 12, kind 11
  funcs.push_back(make_func_setfloat());            // 13, kind 8
  funcs.push_back(make_func_setint());              // 14, kind 9
  funcs.push_back(make_func_nop());                 // 15, kind 15
  return funcs;
}

std::unique_ptr<OpVm> build_opvm(std::vector<uint8_t> blob) {
  return OpVm::build(std::move(blob), make_registry(), share_new<ResourceStorage>());
}

}  // namespace qz
