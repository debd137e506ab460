// The system's plug-ins as one registry, and the engine built with them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/op_func.h"
#include "engine/op_vm.h"

namespace qz {

// The plug-ins, one for every op kind, in their fixed order; the order
// decides every tie.
OpFuncRegistry make_registry();

// The engine of the project `blob` with make_registry's plug-ins and a fresh
// resource storage; every failure stops the process.
std::unique_ptr<OpVm> build_opvm(std::vector<uint8_t> blob);

}  // namespace qz
