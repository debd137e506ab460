// The engine build: the registry and its claims, the parameter areas, the
// engine's symbol copy, the shape of both programs, and the tick.
#include "engine/op_vm.h"

#include <gtest/gtest.h>

#include <cstring>

#include "funcs/resource_storage.h"
#include "funcs/tests/op_bytes.h"

namespace qz::test {
namespace {

TEST(Registry, SixteenPluginsInFixedOrderEachClaimingOneKind) {
  struct Row {
    const char* name;
    uint8_t kind;
    uint32_t param_size;
  } rows[] = {
      {"func_enter", 0, 0},
      {"func_leave", 1, 0},
      {"func_call", 2, 0},
      {"func_framebuffer", 12, 4},
      {"func_bindframebuffer", 13, 0},
      {"func_framebuffertexture", 14, 0},
      {"func_label", 3, 0},
      {"func_marker", 4, 0},
      {"func_program", 5, 8},
      {"func_uniformfloat", 6, 4},
      {"func_uniformint", 7, 4},
      {"func_quad", 10, 8},
      {"func_texture", 11, 16},
      {"func_setfloat", 8, 0},
      {"func_setint", 9, 0},
      {"func_nop", 15, 0},
  };
  // The show's sixteen come first, in this order; a kind added to the list
  // brings its plug-in after them.
  OpFuncRegistry funcs = make_registry();
  ASSERT_GE(funcs.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_STREQ(funcs[i]->name(), rows[i].name);
    for (int kind = 0; kind < 256; ++kind) {
      OpRecord op;
      op.kind = uint8_t(kind);
      Claim c = funcs[i]->check(op);
      bool own = kind == rows[i].kind;
      EXPECT_EQ(c.claimed, own) << kind;
      EXPECT_EQ(c.param_size, own ? rows[i].param_size : 0u) << kind;
    }
  }
}

// The registry against the op-kind list: every listed kind is claimed by
// exactly one plug-in, and no number past the list by any.
TEST(Registry, EveryListedKindIsClaimedByExactlyOnePlugin) {
  OpFuncRegistry funcs = make_registry();
  EXPECT_EQ(funcs.size(), kOpKindCount);
  for (int kind = 0; kind < 256; ++kind) {
    OpRecord op;
    op.kind = uint8_t(kind);
    int claims = 0;
    for (const auto& f : funcs) claims += f->check(op).claimed;
    EXPECT_EQ(claims, kind < int(kOpKindCount) ? 1 : 0) << kind;
  }
}

// Compiling routes on the kind: a plug-in offered a foreign op emits nothing.
TEST(Registry, ForeignOpsAreRefusedWithoutEmitting) {
  auto vm = build_opvm(TestProject{}.blob());
  JitMem jit;
  OpRecord op;
  op.kind = uint8_t(OpKind::Nop);
  for (auto& f : vm->context.funcs) {
    if (std::strcmp(f->name(), "func_nop") == 0) continue;
    EXPECT_FALSE(f->init_compile(jit, vm->context, op, vm->context.params.base)) << f->name();
    EXPECT_FALSE(f->frame_compile(jit, vm->context, op, vm->context.params.base)) << f->name();
  }
  EXPECT_EQ(jit.code().len, 0u);
}

OpRecord op_of(OpKind kind) {
  OpRecord op;
  op.kind = uint8_t(kind);
  return op;
}

TEST(ClaimOps, AreasArePackedInOpOrderAndUnclaimedOpsVanish) {
  OpRecord stranger;
  stranger.kind = 200;
  std::vector<OpRecord> ops = {
      op_of(OpKind::Framebuffer), op_of(OpKind::UniformFloat), stranger,
      op_of(OpKind::UniformInt),  op_of(OpKind::Program),      op_of(OpKind::Marker),
      op_of(OpKind::UniformFloat)};
  uint64_t total = 0;
  std::vector<ClaimedOp> claims = claim_ops(make_registry(), ops, total);
  std::vector<uint32_t> offsets;
  for (const ClaimedOp& c : claims) offsets.push_back(c.offset);
  // The marker's empty area starts where the next one does.
  EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 4, 8, 12, 20, 20}));
  EXPECT_EQ(total, 24u);
  EXPECT_EQ(claims[2].op.kind, uint8_t(OpKind::UniformInt));
}

// The build keeps its claims: each with its op's place in the op list and
// its area, so that a tool reads which ops were compiled, and where their
// areas are, without asking the plug-ins again. An op that no plug-in of
// the registry claims has none.
TEST(Build, KeepsTheClaimsWithTheirOpIndexes) {
  TestProject p;
  p.ops = cat({enter(), marker(0), program(0, 0), quad(), uniform_float(0, 0), leave()});
  OpFuncRegistry funcs;
  for (std::unique_ptr<OpFunc>& f : make_registry())
    if (std::strcmp(f->name(), "func_marker") != 0) funcs.push_back(std::move(f));
  auto vm = OpVm::build(p.blob(), std::move(funcs), std::make_shared<ResourceStorage>());
  std::vector<size_t> indexes;
  std::vector<uint32_t> offsets;
  for (const ClaimedOp& c : vm->context.claims) {
    indexes.push_back(c.op_index);
    offsets.push_back(c.offset);
    EXPECT_EQ(c.op, vm->context.project.ops[c.op_index]);
  }
  EXPECT_EQ(indexes, (std::vector<size_t>{0, 2, 3, 4, 5}));
  EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 0, 8, 16, 20}));
}

TEST(Build, ParameterBlockUsesTheAreasTotal) {
  TestProject p;
  p.ops = cat({enter(), framebuffer(0, 0, 0, {1, 0, 0, 0}), uniform_float(0, 0), uniform_int(0, 0),
               program(0, 0), uniform_float(0, 0), leave()});
  auto vm = build_opvm(p.blob());
  EXPECT_EQ(vm->context.params.size, kParamBlockSize);
  EXPECT_EQ(vm->context.params.len, 24u);
}

// A program with more areas than the fixed block holds gets a block of
// whole pages for them; past the budget the build stops before any block
// is made (areas beyond the block would be written past it at run time).
TEST(BuildDeathTest, ParameterAreasBeyondTheFixedBlockGetABlockOfTheirSize) {
  auto programs = [](int count) {
    TestProject p;
    p.ops = enter();
    Bytes one = program(0, 0);
    for (int i = 0; i < count; ++i) p.ops.insert(p.ops.end(), one.begin(), one.end());
    p.ops = cat({p.ops, leave()});
    return p;
  };
  auto vm = build_opvm(programs(513).blob());
  EXPECT_EQ(vm->context.params.size, 8192u);
  EXPECT_EQ(vm->context.params.len, 4104u);
  EXPECT_EXIT(build_opvm(programs(131'073).blob()), ::testing::ExitedWithCode(1),
              "^parameter areas need 1048584 bytes, more than the limit of 1048576\n$");
}

// Each nop compiles to 22 bytes; 800 of them do not fit the fixed 16 KiB,
// so both programs get blocks for 802 ops of at most 112 bytes. A program
// whose ops might need more than 4 MiB is refused before anything is emitted.
TEST(BuildDeathTest, ProgramBeyondTheFixedCodeBlockGetsABlockOfItsSize) {
  auto nops = [](size_t count) {
    TestProject p;
    p.ops = cat({enter(), Bytes(count, 0xFE), leave()});
    return p;
  };
  auto vm = build_opvm(nops(800).blob());
  EXPECT_EQ(vm->frame_jit.code().size, 90'112u);  // 45 + 802 x 112 + 1, in whole pages
  EXPECT_EQ(vm->frame_jit.code().len, 45u + 4u + 800u * 22u + 5u + 1u);
  EXPECT_EQ(build_opvm(nops(100).blob())->frame_jit.code().size, kCodeBlockSize);
  EXPECT_EXIT(build_opvm(nops(37'450).blob()), ::testing::ExitedWithCode(1),
              "^the op program has 37452 ops, which may need 4194670 bytes of code, more than "
              "the limit of 4194304\n$");
}

TEST(BuildDeathTest, CallOfAnUndefinedLabelStopsTheBuild) {
  TestProject p;
  p.ops = cat({enter(), call(7), leave()});
  EXPECT_EXIT(build_opvm(p.blob()), ::testing::ExitedWithCode(1), "label 7");
}

// The copy keeps one zero byte past the text, so a block is whole pages of
// at least length + 1 bytes; no text gives no block.
TEST(Build, SymbolCopyInWholePagesWithAGuardByte) {
  struct Case {
    size_t length;
    uint64_t block;
  } cases[] = {{0, 0}, {1, 4096}, {542, 4096}, {4095, 4096}, {4096, 8192}, {4097, 8192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    TestProject p;
    if (c.length > 0) {
      std::string text(c.length, 'x');
      text[c.length / 2] = 0;  // two names
      p.extra_sections = symbols_section_raw(text, {0, uint32_t(c.length / 2 + 1)});
    }
    auto vm = build_opvm(p.blob());
    const EngineSymbols& s = vm->context.symbols;
    EXPECT_EQ(s.text.size, c.block);
    EXPECT_EQ(s.text.len, c.length);
    if (c.length == 0) {
      EXPECT_EQ(s.text.base, nullptr);
      continue;
    }
    EXPECT_EQ(std::memcmp(s.text.base, vm->context.project.symbols.text.data(), c.length), 0);
    EXPECT_EQ(s.text.base[c.length], 0);
    EXPECT_EQ(s.offsets, (std::vector<uint32_t>{0, uint32_t(c.length / 2 + 1)}));
  }
}

uint64_t read_u64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

TEST(Build, BothProgramsAreTheEntryRoutineTheOpsAndARet) {
  auto vm = build_opvm(TestProject{}.blob());
  EXPECT_TRUE(vm->context.frame_pass);
  for (JitMem* jit : {&vm->init_jit, &vm->frame_jit}) {
    const MemBlock& code = jit->code();
    ASSERT_EQ(code.len, kEntryRoutineSize + 1);
    EXPECT_FALSE(code.executable);
    EXPECT_EQ(code.base[kEntryRoutineSize], 0xC3);
    // The entry routine calls label -1, right after itself.
    EXPECT_EQ(read_u64(code.base + 18), uint64_t(code.base + kEntryRoutineSize));
  }
  const uint8_t* a = vm->init_jit.code().base;
  const uint8_t* b = vm->frame_jit.code().base;
  EXPECT_EQ(std::memcmp(a, b, 18), 0);
  EXPECT_EQ(std::memcmp(a + 26, b + 26, kEntryRoutineSize - 26), 0);
  vm->run_init();
  EXPECT_TRUE(vm->tick());  // no timeline: one row, the first tick ends
}

Bytes code_after_entry(const JitMem& jit) {
  const MemBlock& code = jit.code();
  return Bytes(code.base + kEntryRoutineSize, code.base + code.len);
}

TEST(Build, SubroutinesCompileToFramesCallsAndLabels) {
  TestProject p;
  p.ops = cat({enter(), call(0), leave(), label(0), marker(0), enter(), leave()});
  auto vm = build_opvm(p.blob());
  for (JitMem* jit : {&vm->init_jit, &vm->frame_jit}) {
    uint64_t label0 = uint64_t(jit->code().base) + kEntryRoutineSize + 4 + 12 + 5;
    ByteWriter expected;
    expected.raw({0x55, 0x48, 0x89, 0xE5, 0x48, 0xB8});
    for (int i = 0; i < 8; ++i) expected.u8(uint8_t(label0 >> (8 * i)));
    expected.raw({0xFF, 0xD0, 0x48, 0x89, 0xEC, 0x5D, 0xC3});
    expected.raw({0x55, 0x48, 0x89, 0xE5, 0x48, 0x89, 0xEC, 0x5D, 0xC3});
    expected.u8(0xC3);
    EXPECT_EQ(code_after_entry(*jit), expected.bytes);  // the marker added nothing
    EXPECT_EQ(jit->stack_depth, 0);
  }
  vm->run_init();
  vm->tick();
}

// Label -1 is the entry routine's own; a later definition takes it over.
TEST(Build, LabelMinusOneInTheOpStreamRedefinesTheEntry) {
  TestProject p;
  p.ops =
      cat({enter(), set_float(0, 1), leave(), label(0xFFFF), enter(), set_float(1, 1), leave()});
  p.symbols = {"first", "second"};
  p.assets = {{1, float_expr(1.0f)}};
  auto vm = build_opvm(p.blob());
  vm->run_init();
  EXPECT_EQ(vm->context.variables.find("first"), nullptr);
  EXPECT_EQ(vm->context.variables.get_float("second", 0.0f), 1.0f);
}

// ---- the tick ---------------------------------------------------------------------------

// One float key at 1.0 s: 121 rows, so the show ends once 1.0 s have passed.
TestProject one_second_show() {
  TestProject p;
  p.ops = cat({enter(), set_float(1, 5), leave()});
  p.symbols = {"TIME", "seen"};
  p.assets = {{5, var_expr(0)}};
  p.timeline = timeline_section({1.0f}, {{1, 0, 0.5f, false}}, {});
  return p;
}

TEST(Tick, AddsWholeMillisecondsAndPublishesTheTime) {
  g_fake_now = 5000000000ull;
  auto vm = build_engine(one_second_show());
  ASSERT_EQ(vm->context.sync_table.rows, 121u);
  vm->run_init();
  EXPECT_EQ(vm->context.variables.find("TIME"), nullptr);  // init runs before any tick
  EXPECT_EQ(vm->context.variables.get_float("seen", -1.0f), 0.0f);

  struct Step {
    uint64_t advance_ns;
    float time;
    bool ended;
  } steps[] = {
      {500000000, 0.5f, false},   {250000000, 0.75f, false},
      {249700000, 0.999f, false},  // the 0.7 ms are dropped: step 119 of 120
      {999999, 0.999f, false},     // less than a millisecond adds nothing
      {1000000000, 1.999f, true},  // past the last row: the show ends
      {1000000, 2.0f, true},
  };
  for (const Step& s : steps) {
    g_fake_now += s.advance_ns;
    EXPECT_EQ(vm->tick(), s.ended) << s.time;
    EXPECT_FLOAT_EQ(vm->context.show_time, s.time);
    EXPECT_EQ(vm->context.time, vm->context.show_time);
    EXPECT_EQ(vm->context.variables.get_float("TIME", -1.0f), vm->context.show_time);
    // The frame program runs on every tick, the ending one included.
    EXPECT_EQ(vm->context.variables.get_float("seen", -1.0f), vm->context.show_time);
  }
}

TEST(Tick, FirstTickCountsFromTheBuild) {
  g_fake_now = 0;
  auto vm = build_engine(one_second_show());
  g_fake_now = 250000000;  // window, GL loading and the init program
  vm->run_init();
  vm->tick();
  EXPECT_EQ(vm->context.time, 0.25f);
}

TEST(Tick, SpeedScalesTheElapsedTime) {
  g_fake_now = 0;
  auto vm = build_engine(one_second_show());
  vm->context.speed = 0.5f;
  vm->run_init();
  g_fake_now = 200000000;
  vm->tick();
  EXPECT_EQ(vm->context.time, 0.1f);
}

}  // namespace
}  // namespace qz::test
