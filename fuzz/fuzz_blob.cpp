// Target: the blob reader and the bake. Any bytes are parsed as a project;
// its timeline is baked and sampled at the edges and inside.
#include <cmath>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "project/project_model.h"
#include "project/sync_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qz::fuzz::until_fatal([&] {
    qz::ProjectModel model = qz::deserialize(std::span<const uint8_t>(data, size));
    qz::SyncTable table = qz::bake(model.timeline);
    const float times[] = {-1.0f, 0.0f, 0.5f, 33.0f, 1e9f, INFINITY, NAN};
    volatile uint32_t sink = 0;
    volatile float float_sink = 0.0f;
    for (uint32_t track : {0u, uint32_t(table.first), uint32_t(table.last), 65535u}) {
      for (float t : times) {
        sink = sink + qz::sample_int(table, uint16_t(track), t);
        float_sink = qz::sample_float(table, uint16_t(track), t);
        (void)float_sink;
      }
    }
    for (const qz::OpRecord& op : model.ops) {
      sink = sink + uint32_t(qz::find_asset(model, op.asset_a).size());
    }
  });
  return 0;
}
